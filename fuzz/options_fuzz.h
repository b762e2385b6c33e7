// Command lines for the option fuzz targets: the input split at NUL bytes
// into arguments after argv[0].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Splits the input into words it owns, then builds a null-ended array of pointers into them, so
// what argv() gives is valid only while this object lives.
class CommandLine {
  public:
    static constexpr int maxArguments = 16;

    CommandLine(const std::uint8_t* data, std::size_t size) {
        words.emplace_back("talvor");
        std::string word;
        for (std::size_t i = 0; i < size && words.size() < maxArguments; ++i) {
            if (data[i] == '\0') {
                words.push_back(word);
                word.clear();
            } else {
                word.push_back(static_cast<char>(data[i]));
            }
        }
        // The rest after the last NUL counts even when empty: "a\0" gives "a" and "", and no input
        // gives one empty argument.
        if (words.size() < maxArguments) {
            words.push_back(word);
        }
        // Pointers wait until the list is complete, because growing it can move the strings.
        for (std::string& w : words) {
            pointers.push_back(w.data());
        }
        pointers.push_back(nullptr);
    }

    int count() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }
    const std::vector<std::string>& arguments() const { return words; }

  private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

}  // namespace fuzzsupport
