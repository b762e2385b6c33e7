/*
 * Turns a text file of settings into calls of takeSetting(), one for each line that is neither
 * blank nor a comment. readConfigFile() chooses and opens the file, and readSettings() loops over
 * it, with readLine() cutting out a line and settingOf() bringing it to the form "name=value".
 * Failures to open or read, and lines that cannot be a setting, are reported on standard error and
 * end the reading with false.
 */
#include "host/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr char configInHome[] = "/talvor/talvor.conf";
constexpr char configInUserHome[] = "/.config/talvor/talvor.conf";
constexpr std::size_t configPathSize = 4096;

// The carriage return counts as blank so that files with CR LF line ends read the same.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Null, empty and relative values are all refused, so the default file is not looked for under the
// working directory.
bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Reads one line into `line`, without its end. Returns false at the end of
// the file; `tooLong` or `nul` tell a line that cannot be a setting, and
// reading stops there, so that a file without line ends (a device) ends.
bool readLine(std::FILE* file, char* line, bool& tooLong, bool& nul) {
    int length = 0;
    tooLong = false;
    nul = false;
    // Read ahead of the loop to tell an empty line, which gives true and "", from the end of the
    // file. A last line without a newline is still delivered.
    int c = std::getc(file);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        nul = c == '\0';
        // configLineSize - 1 characters fit beside the terminator; one more that is not a newline
        // makes the line too long.
        tooLong = length == configLineSize - 1;
        if (nul || tooLong) {
            break;
        }
        line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    return true;
}

// The setting of a line, blanks taken off: "name=value" or "name"; "" for a
// blank line or a comment.
void settingOf(char* line, char* setting, std::size_t size) {
    // Works in place and cuts the line's end. " name = a=b \r" becomes "name=a=b": the first
    // equals sign divides, and later ones stay in the value. A '#' further along the line is part
    // of the value too.
    char* start = line;
    while (isBlank(*start)) {
        ++start;
    }
    char* end = start + std::strlen(start);
    while (end > start && isBlank(end[-1])) {
        --end;
    }
    *end = '\0';
    if (*start == '#' || *start == '\0') {
        setting[0] = '\0';
        return;
    }
    char* equals = std::strchr(start, '=');
    if (equals == nullptr) {
        std::snprintf(setting, size, "%s", start);
        return;
    }
    char* nameEnd = equals;
    while (nameEnd > start && isBlank(nameEnd[-1])) {
        --nameEnd;
    }
    const char* value = equals + 1;
    while (isBlank(*value)) {
        ++value;
    }
    std::snprintf(setting, size, "%.*s=%s", static_cast<int>(nameEnd - start), start, value);
}

}  // namespace

ConfigEnvironment processEnvironment() {
    return ConfigEnvironment{
        .xdgConfigHome = std::getenv("XDG_CONFIG_HOME"),
        .home = std::getenv("HOME"),
    };
}

bool defaultConfigPath(const ConfigEnvironment& environment, char* path, std::size_t size) {
    int written = -1;
    if (absolute(environment.xdgConfigHome)) {
        written = std::snprintf(path, size, "%s%s", environment.xdgConfigHome, configInHome);
    } else if (absolute(environment.home)) {
        written = std::snprintf(path, size, "%s%s", environment.home, configInUserHome);
    }
    // snprintf gives the length it needed, so a path that was cut short is refused. With neither
    // variable usable, written stays -1 and the answer is false.
    return written > 0 && static_cast<std::size_t>(written) < size;
}

bool readSettings(std::FILE* file, const char* name, HostOptions& options) {
    char line[configLineSize];
    char setting[configLineSize];
    bool tooLong = false;
    bool nul = false;
    for (int number = 1; readLine(file, line, tooLong, nul); ++number) {
        if (tooLong || nul) {
            std::fprintf(stderr, "talvor: %s:%d: %s\n", name, number,
                         tooLong ? "line longer than 1023 characters" : "NUL byte in the line");
            return false;
        }
        settingOf(line, setting, sizeof setting);
        // Settings from earlier lines are already in options when a later line fails.
        if (setting[0] != '\0' && !takeSetting(setting, SettingPlace{name, number}, options)) {
            return false;
        }
    }
    // getc gives EOF for a read error as well as for the end, so only this check keeps a half-read
    // file from passing as complete.
    if (std::ferror(file)) {
        std::fprintf(stderr, "talvor: %s: cannot read: %s\n", name, std::strerror(errno));
        return false;
    }
    return true;
}

bool readConfigFile(const char* path, const ConfigEnvironment& environment, HostOptions& options) {
    char defaultPath[configPathSize];
    const bool named = path != nullptr;
    if (!named) {
        if (!defaultConfigPath(environment, defaultPath, sizeof defaultPath)) {
            // With no place for a default file, the options stay as they are and this counts as
            // success.
            return true;
        }
        path = defaultPath;
    }
    // The "e" closes the file in any program started by exec.
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        // Only a default file may be absent. One that exists but cannot be opened is an error, as
        // is any failure on a path the caller named.
        if (!named && (errno == ENOENT || errno == ENOTDIR)) {
            return true;
        }
        std::fprintf(stderr, "talvor: %s: cannot read: %s\n", path, std::strerror(errno));
        return false;
    }
    const bool ok = readSettings(file, path, options);
    std::fclose(file);
    return ok;
}

}  // namespace host
