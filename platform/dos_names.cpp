#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace platform {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0;
}

// Looks in `directory` for an entry named `component` in any case; the first
// in byte order wins, so the choice is the same on every run. Writes the
// found name into `found`.
bool findIgnoringCase(const char* directory, const char* component, char* found, std::size_t size) {
    DIR* dir = opendir(directory[0] != '\0' ? directory : ".");
    if (dir == nullptr) {
        return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, component)) {
            continue;
        }
        if (std::strlen(entry->d_name) >= size) {
            continue;
        }
        if (!any || std::strcmp(entry->d_name, found) < 0) {
            std::strcpy(found, entry->d_name);
            any = true;
        }
    }
    closedir(dir);
    return any;
}

bool append(char* path, std::size_t size, std::size_t& length, const char* text,
            std::size_t count) {
    if (length + count + 1 > size) {
        return false;
    }
    std::memcpy(path + length, text, count);
    length += count;
    path[length] = '\0';
    return true;
}

// The path ends in a component, from `start` on, that does not exist as
// written: put the name of an entry that matches it in another case in its
// place. False, with the path unchanged, when there is none.
bool matchComponent(char* path, std::size_t size, std::size_t start, std::size_t& length) {
    char wanted[256];
    char found[256];
    const std::size_t count = length - start;
    if (count >= sizeof wanted) {
        return false;
    }
    std::memcpy(wanted, path + start, count + 1);
    path[start] = '\0';
    std::size_t matched = start;
    if (findIgnoringCase(path, wanted, found, sizeof found) &&
        append(path, size, matched, found, std::strlen(found))) {
        length = matched;
        return true;
    }
    std::memcpy(path + start, wanted, count + 1);
    return false;
}

// "." or "..".
bool isDots(const char* component, std::size_t length) {
    return (length == 1 && component[0] == '.') ||
           (length == 2 && component[0] == '.' && component[1] == '.');
}

// The length of a relative path without its last component.
std::size_t parentLength(const char* path, std::size_t length) {
    while (length > 0 && path[length - 1] != '/') {
        --length;
    }
    return length > 0 ? length - 1 : 0;
}

}  // namespace

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) {
            return false;
        }
    }
    return *a == *b;
}

const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool hostPathOf(const char* name, bool matchLast, char* path, std::size_t size, DosNameKind* kind,
                NameScope scope) {
    if (size == 0) {
        return false;
    }
    const bool confined = scope == NameScope::workingDirectory;
    path[0] = '\0';
    std::size_t length = 0;
    const char* rest = name;
    bool relative = true;
    if (isLetter(rest[0]) && rest[1] == ':') {
        // The drive's root is the current directory.
        rest += 2;
        while (isSeparator(*rest)) {
            ++rest;
        }
    } else if (isSeparator(rest[0])) {
        relative = confined;
    }
    std::size_t restLength = std::strlen(rest);
    if (restLength > 0 && rest[restLength - 1] == ':') {
        --restLength;
    }
    if (kind != nullptr) {
        *kind = DosNameKind::file;
        if (!confined && restLength == 3 && lower(rest[0]) == 'p' && lower(rest[1]) == 'r' &&
            lower(rest[2]) == 'n') {
            *kind = DosNameKind::printer;
        }
    }
    if (restLength == 0) {
        if (name[0] == '\0') {
            return false;
        }
        return append(path, size, length, relative ? "." : "/", 1);
    }
    if (!relative && !append(path, size, length, "/", 1)) {
        return false;
    }
    // "dir\" names the directory itself.
    while (restLength > 1 && isSeparator(rest[restLength - 1])) {
        --restLength;
    }
    bool matching = true;
    const char* end = rest + restLength;
    const char* component = rest;
    while (component < end) {
        while (component < end && isSeparator(*component)) {
            ++component;
        }
        const char* stop = component;
        while (stop < end && !isSeparator(*stop)) {
            ++stop;
        }
        if (stop == component) {
            break;
        }
        const std::size_t componentLength = static_cast<std::size_t>(stop - component);
        if (confined && isDots(component, componentLength)) {
            // "." stays and ".." goes up, never above the working directory.
            if (componentLength == 2) {
                length = parentLength(path, length);
                path[length] = '\0';
                matching = length == 0 || exists(path);
            }
            component = stop;
            continue;
        }
        if (length > 0 && path[length - 1] != '/' && !append(path, size, length, "/", 1)) {
            return false;
        }
        const std::size_t start = length;
        if (!append(path, size, length, component, componentLength)) {
            return false;
        }
        if (matching && (matchLast || stop != end) && !exists(path)) {
            // Once a component is missing nothing below it can exist.
            matching = matchComponent(path, size, start, length);
        }
        component = stop;
    }
    if (length == 0) {
        return append(path, size, length, ".", 1);
    }
    return true;
}

}  // namespace platform
