// A fresh temporary directory that is the current directory for one test,
// removed and left again at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace platformtest {

class TempDirectory {
  public:
    TempDirectory() : previous(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvor-XXXXXX").string();
        path = mkdtemp(pattern.data());
        std::filesystem::current_path(path);
    }
    ~TempDirectory() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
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

// A test name made of a case's text: letters and digits kept, every run of
// anything else one '_'.
inline std::string caseName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            name.push_back(c);
        } else if (name.empty() || name.back() != '_') {
            name.push_back('_');
        }
    }
    return name.empty() ? "empty" : name;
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

}  // namespace platformtest
