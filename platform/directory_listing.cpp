/*
 * Turns the words after DIR into a directory, a name pattern and switches, then prints the
 * matching entries in name order through the DOS console. listDirectory resolves the path and
 * reads the whole directory before it prints the heading; each entry that passes the filter goes
 * to printEntry, which writes one line or one wide column. From the heading on, output goes
 * through a single Pager, since its line count decides when to pause.
 */
#include "platform/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_console.h"
#include "platform/dos_names.h"

namespace platform {

namespace {

constexpr std::size_t pathSize = PATH_MAX;
constexpr int wideColumns = 5;
constexpr int wideWidth = 16;
// A page leaves room on the screen for the pause line and the line above it.
constexpr int pageLines = 23;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// DOS wildcards, case-insensitively: '*' any run, '?' any one character.
bool matches(const char* pattern, const char* name) {
    // Matches names without a dot too, which the loop below would refuse because it wants a
    // literal '.'.
    if (std::strcmp(pattern, "*.*") == 0) {
        return true;
    }
    // Only the latest '*' is ever retried, each time taking one more character. "*ab" on "aab":
    // the first 'a' matches, 'b' fails on the second 'a', so the match restarts there and
    // succeeds.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || lower(*pattern) == lower(*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so stars left over match an empty run: "a*" accepts "a".
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

// Names equal but for case are ordered by their exact bytes, which keeps the listing's order
// definite.
int byNameIgnoringCase(const dirent** a, const dirent** b) {
    const int order = strcasecmp((*a)->d_name, (*b)->d_name);
    return order != 0 ? order : std::strcmp((*a)->d_name, (*b)->d_name);
}

struct Switches {
    bool wide = false;   // /W: names only, several to a line
    bool paged = false;  // /P: a pause after each screenful
};

// A switch is '/' and one letter ("/W", also run together: "/W/P"); a word
// that starts with '/' and goes on is a host path.
bool isSwitches(const char* word, std::size_t length, Switches& switches) {
    // Switches come in pairs of characters, so "/" alone is a path. "/tmp" has an even length but
    // fails at 'm', where a second '/' is due.
    if (length < 2 || length % 2 != 0) {
        return false;
    }
    Switches found;
    for (std::size_t i = 0; i < length; i += 2) {
        const char letter = lower(word[i + 1]);
        if (word[i] != '/' || letter < 'a' || letter > 'z') {
            return false;
        }
        found.wide = found.wide || letter == 'w';
        found.paged = found.paged || letter == 'p';
    }
    // A word that is not all switches sets none of them.
    switches.wide = switches.wide || found.wide;
    switches.paged = switches.paged || found.paged;
    return true;
}

// The listing's output. Paged, it stops before the first character after a
// full page until a key is pressed; the key counts as one however many bytes
// it sends.
class Pager {
  public:
    explicit Pager(bool pauses) : paged(pauses) {}

    void put(char c) {
        // Tested before writing, so a listing that ends exactly with a full page does not pause.
        if (paged && lines == pageLines) {
            writeText("Press any key to continue . . .");
            readKeyWaiting();
            discardRestOfKey();
            writeChar('\n');
            lines = 0;
        }
        writeChar(c);
        if (c == '\n') {
            ++lines;
        }
    }

    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...) {
        // Room for a longest path plus the heading's words; anything longer is cut by vsnprintf.
        char line[pathSize + 64];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        for (const char* c = line; *c != '\0'; ++c) {
            put(*c);
        }
    }

  private:
    bool paged;
    int lines = 0;
};

// `column` counts the names already on the current wide line and belongs to the caller, which must
// end a line left unfinished.
void printEntry(Pager& out, const char* name, const struct stat& info, bool wide, int& column) {
    const bool directory = S_ISDIR(info.st_mode);
    if (wide) {
        char shown[wideWidth * 4];
        std::snprintf(shown, sizeof shown, directory ? "[%s]" : "%s", name);
        // Padding to 15 plus a separator makes 16 columns; the fifth name takes a newline instead,
        // so a full line is 79 wide and stays short of the screen's edge.
        out.print("%-*s", wideWidth - 1, shown);
        if (++column == wideColumns) {
            out.put('\n');
            column = 0;
        } else {
            out.put(' ');
        }
        return;
    }
    std::tm when{};
    localtime_r(&info.st_mtime, &when);
    char size[24];
    if (directory) {
        std::snprintf(size, sizeof size, "<DIR>");
    } else {
        std::snprintf(size, sizeof size, "%lld", static_cast<long long>(info.st_size));
    }
    // Twelve-hour clock: hour 0 shows as 12 with 'a', 12 as 12 with 'p', 13 as 1 with 'p'.
    const int hour = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
    out.print("%-24s %10s  %02d-%02d-%02d  %2d:%02d%c\n", name, size, when.tm_mon + 1, when.tm_mday,
              when.tm_year % 100, hour, when.tm_min, when.tm_hour < 12 ? 'a' : 'p');
}

}  // namespace

void listDirectory(const char* arguments) {
    Switches switches;
    char pathWord[pathSize] = "";
    for (const char* word = arguments; *word != '\0';) {
        while (isBlank(*word)) {
            ++word;
        }
        std::size_t length = 0;
        while (word[length] != '\0' && !isBlank(word[length])) {
            ++length;
        }
        // isSwitches runs before the test for an earlier path, so switches after the path still
        // count; a second path word is ignored.
        if (length > 0 && !isSwitches(word, length, switches) && pathWord[0] == '\0') {
            if (length >= sizeof pathWord) {
                writeText("Invalid path\n");
                return;
            }
            std::memcpy(pathWord, word, length);
            pathWord[length] = '\0';
        }
        word += length;
    }

    char path[pathSize];
    if (!hostPathOf(pathWord[0] != '\0' ? pathWord : ".", true, path, sizeof path)) {
        writeText("Invalid path\n");
        return;
    }
    char directory[pathSize];
    char pattern[pathSize] = "*";
    struct stat info;
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::strcpy(directory, path);
    } else {
        const char* name = lastComponent(path);
        std::strcpy(pattern, name);
        const std::size_t length = static_cast<std::size_t>(name - path);
        std::memcpy(directory, path, length);
        directory[length] = '\0';
        if (length == 0) {
            std::strcpy(directory, ".");
        }
    }

    char shown[pathSize];
    // Gives the absolute path for the heading and fails when the directory does not exist.
    if (realpath(directory, shown) == nullptr) {
        writeText("File not found\n");
        return;
    }
    dirent** entries = nullptr;
    // scandir allocates the array and each entry; the loop frees every entry, skipped ones
    // included, and the array goes after it.
    const int count = scandir(shown, &entries, nullptr, byNameIgnoringCase);
    if (count < 0) {
        writeText("File not found\n");
        return;
    }
    Pager out(switches.paged);
    out.print("\n Directory of %s\n\n", shown);
    int files = 0;
    int directories = 0;
    long long bytes = 0;
    int column = 0;
    char entryPath[pathSize + 256];
    for (int i = 0; i < count; ++i) {
        const char* name = entries[i]->d_name;
        std::snprintf(entryPath, sizeof entryPath, "%s/%s", shown, name);
        // Leaves out "." and ".." along with other dot names. stat follows links, so a link to a
        // directory counts as one and a dangling link is passed over; `info` then serves both
        // printing and totals.
        if (name[0] != '.' && matches(pattern, name) && stat(entryPath, &info) == 0) {
            printEntry(out, name, info, switches.wide, column);
            if (S_ISDIR(info.st_mode)) {
                ++directories;
            } else {
                ++files;
                bytes += static_cast<long long>(info.st_size);
            }
        }
        std::free(entries[i]);
    }
    std::free(entries);
    // Nonzero only when a wide line is unfinished: 7 names leave 2 here, 10 leave 0.
    if (column != 0) {
        out.put('\n');
    }
    if (files == 0 && directories == 0) {
        out.print("File not found\n");
        return;
    }
    out.print("%9d file(s) %14lld bytes\n%9d dir(s)\n", files, bytes, directories);
}

}  // namespace platform
