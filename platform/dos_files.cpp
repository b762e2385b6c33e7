// DOS files by handle on the host. Handles index a fixed table; 0 to 4 are
// the standard handles and are never handed out. "prn" is the printer: a
// file appended to, or a command fed through a pipe, one write per byte.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/host.h"

namespace platform {

namespace {

constexpr FileHandle firstHandle = 5;
constexpr int handleCount = 16;
constexpr std::size_t pathSize = PATH_MAX;

struct OpenFile {
    int descriptor = -1;
    bool printer = false;
    pid_t printerCommand = -1;  // the command a printer pipe feeds
};

OpenFile openFiles[handleCount];

OpenFile* fileOf(FileHandle handle) {
    const int index = handle - firstHandle;
    if (index < 0 || index >= handleCount || openFiles[index].descriptor < 0) {
        return nullptr;
    }
    return &openFiles[index];
}

FileHandle enter(int descriptor, bool printer, pid_t printerCommand) {
    for (int i = 0; i < handleCount; ++i) {
        if (openFiles[i].descriptor < 0) {
            openFiles[i] = OpenFile{descriptor, printer, printerCommand};
            return firstHandle + i;
        }
    }
    return noFile;
}

bool commandOnPath(const char* command) {
    const char* searchPath = std::getenv("PATH");
    if (searchPath == nullptr) {
        return false;
    }
    char candidate[pathSize];
    for (const char* start = searchPath;; ++start) {
        const char* stop = std::strchr(start, ':');
        const int length =
            stop ? static_cast<int>(stop - start) : static_cast<int>(std::strlen(start));
        const int written =
            std::snprintf(candidate, sizeof candidate, "%.*s/%s", length, start, command);
        if (length > 0 && written > 0 && static_cast<std::size_t>(written) < sizeof candidate &&
            access(candidate, X_OK) == 0) {
            return true;
        }
        if (stop == nullptr) {
            return false;
        }
        start = stop;
    }
}

// Starts `command` through the shell with its standard input fed by the
// returned descriptor; its own output is dropped, so that it does not write
// over the screen.
int startPrinterCommand(const char* command, pid_t& child) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    // A printer command that ends early must give a failed write, not a
    // signal that ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        const int discard = open("/dev/null", O_WRONLY);
        dup2(pipeEnds[0], STDIN_FILENO);
        if (discard >= 0) {
            dup2(discard, STDOUT_FILENO);
            dup2(discard, STDERR_FILENO);
        }
        std::signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[0]);
    return pipeEnds[1];
}

FileHandle createPrinter() {
    const char* setting = attachedHost().printerSetting();
    if (setting[0] == '\0') {
        if (!commandOnPath("lp")) {
            return noFile;
        }
        setting = "|lp";
    }
    int descriptor = -1;
    pid_t child = -1;
    if (setting[0] == '|') {
        descriptor = startPrinterCommand(setting + 1, child);
    } else {
        descriptor = open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    if (descriptor < 0) {
        return noFile;
    }
    const FileHandle handle = enter(descriptor, true, child);
    if (handle == noFile) {
        close(descriptor);
        if (child > 0) {
            waitpid(child, nullptr, 0);
        }
    }
    return handle;
}

// A created file is the one file of its name in any case: the others go,
// once the new one exists.
void removeCaseVariants(const char* path) {
    char directory[pathSize];
    const char* name = lastComponent(path);
    const std::size_t directoryLength = static_cast<std::size_t>(name - path);
    std::memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
    DIR* dir = opendir(directoryLength > 0 ? directory : ".");
    if (dir == nullptr) {
        return;
    }
    char variant[pathSize];
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, name) == 0 || !sameIgnoringCase(entry->d_name, name)) {
            continue;
        }
        const int written =
            std::snprintf(variant, sizeof variant, "%s%s", directory, entry->d_name);
        struct stat info;
        if (written > 0 && static_cast<std::size_t>(written) < sizeof variant &&
            lstat(variant, &info) == 0 && !S_ISDIR(info.st_mode)) {
            unlink(variant);
        }
    }
    closedir(dir);
}

}  // namespace

FileHandle createFile(const char* name) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, false, path, sizeof path, &kind)) {
        return noFile;
    }
    if (kind == DosNameKind::printer) {
        return createPrinter();
    }
    // A directory of that name in any case keeps the name, as on DOS.
    char existing[pathSize];
    struct stat info;
    if (hostPathOf(name, true, existing, sizeof existing) && stat(existing, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return noFile;
    }
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return noFile;
    }
    const FileHandle handle = enter(descriptor, false, -1);
    if (handle == noFile) {
        close(descriptor);
        return noFile;
    }
    removeCaseVariants(path);
    return handle;
}

FileHandle openFileForReading(const char* name) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, true, path, sizeof path, &kind) || kind == DosNameKind::printer) {
        return noFile;
    }
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return noFile;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(descriptor);
        return noFile;
    }
    const FileHandle handle = enter(descriptor, false, -1);
    if (handle == noFile) {
        close(descriptor);
    }
    return handle;
}

int readFile(FileHandle file, void* buffer, int count) {
    OpenFile* open = fileOf(file);
    if (open == nullptr || count < 0) {
        return -1;
    }
    ssize_t got = 0;
    do {
        got = read(open->descriptor, buffer, static_cast<std::size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

int writeFile(FileHandle file, const void* buffer, int count) {
    OpenFile* open = fileOf(file);
    if (open == nullptr || count < 0) {
        return -1;
    }
    // The printer is unbuffered: one write per byte.
    const std::size_t chunk = open->printer ? 1 : static_cast<std::size_t>(count);
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
        const std::size_t left = static_cast<std::size_t>(count) - done;
        const ssize_t put = write(open->descriptor, bytes + done, left < chunk ? left : chunk);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // Fewer bytes than asked is a failure, as on a full disk.
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return count;
}

std::int32_t seekFile(FileHandle file, std::int32_t offset, SeekOrigin origin) {
    OpenFile* open = fileOf(file);
    if (open == nullptr) {
        return -1;
    }
    int whence = SEEK_SET;
    if (origin == SeekOrigin::current) {
        whence = SEEK_CUR;
    } else if (origin == SeekOrigin::end) {
        whence = SEEK_END;
    }
    const off_t position = lseek(open->descriptor, offset, whence);
    if (position < 0 || position > INT32_MAX) {
        return -1;
    }
    return static_cast<std::int32_t>(position);
}

void closeFile(FileHandle file) {
    OpenFile* open = fileOf(file);
    if (open == nullptr) {
        return;
    }
    close(open->descriptor);
    if (open->printerCommand > 0) {
        // Closing the pipe ends the command's input; let it finish printing.
        while (waitpid(open->printerCommand, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    *open = OpenFile{};
}

std::int32_t findFileSize(const char* name) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, true, path, sizeof path, &kind) || kind == DosNameKind::printer) {
        return -1;
    }
    struct stat info;
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode) || info.st_size > INT32_MAX) {
        return -1;
    }
    return static_cast<std::int32_t>(info.st_size);
}

}  // namespace platform
