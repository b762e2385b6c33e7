// Temporary directories and host files for tests, and environment variables
// set for one test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace testsupport {

// Tag: the directory is made and removed, but the current directory stays.
struct StayPut {};

// A fresh temporary directory, the current directory for one test (unless
// made with StayPut), left and removed at the end.
class TempDirectory {
  public:
    TempDirectory() : TempDirectory(StayPut{}) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    explicit TempDirectory(StayPut) {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvor-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary directory");
        }
        path = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!previous.empty()) {
            std::filesystem::current_path(previous, ignored);
        }
        std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::filesystem::path path;

  private:
    std::filesystem::path previous;
};

inline void writeHostFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

inline std::string readHostFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted.
inline std::string namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    std::string joined;
    for (const auto& name : names) {
        joined += joined.empty() ? name : " " + name;
    }
    return joined;
}

// Sets or unsets an environment variable for one test.
class ScopedVariable {
  public:
    ScopedVariable(const char* variableName, const char* value) : name(variableName) {
        if (const char* old = std::getenv(name)) {
            saved = old;
            hadValue = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (hadValue) {
            setenv(name, saved.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name;
    std::string saved;
    bool hadValue = false;
};

}  // namespace testsupport
