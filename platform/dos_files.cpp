// DOS files by handle on the host. Handles index a fixed table; 0 to 4 are
// the standard handles and are never handed out. "prn" is the printer: a
// file appended to, or a command fed through a pipe, one write per byte; its
// descriptor never blocks, so that a printer that stops taking output fails
// a write after a bounded wait instead of stalling the program.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_names.h"
#include "platform/host.h"
#include "platform/open_beneath.h"
#include "platform/work_count.h"

namespace platform {

namespace {

constexpr FileHandle firstHandle = 5;
constexpr int handleCount = 16;
constexpr std::size_t pathSize = PATH_MAX;

constexpr int printerStopPoll_ms = 10;

struct OpenFile {
    int descriptor = -1;
    bool printer = false;
    bool printerFailed = false;  // a write to the printer did not complete in time
    pid_t printerCommand = -1;   // the command a printer pipe feeds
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
            openFiles[i] = OpenFile{descriptor, printer, false, printerCommand};
            return firstHandle + i;
        }
    }
    return noFile;
}

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool setNonBlocking(int descriptor, bool nonBlocking) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(descriptor, F_SETFL, wanted) == 0;
}

// Waits until `descriptor` can take output or `deadline_ms` has passed;
// false on the deadline.
bool waitForRoom(int descriptor, std::int64_t deadline_ms) {
    for (;;) {
        const std::int64_t left_ms = deadline_ms - monotonic_ms();
        if (left_ms <= 0) {
            return false;
        }
        pollfd watch{descriptor, POLLOUT, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left_ms));
        if (ready > 0) {
            // POLLERR and POLLHUP too: the next write reports them.
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Gives a printer command time to finish its output, unless it has stopped
// taking it; a command still running then is stopped with its group.
void stopPrinterCommand(pid_t command, bool failed) {
    const std::int64_t deadline_ms = monotonic_ms() + (failed ? 0 : printerWriteLimit_ms);
    for (;;) {
        const pid_t ended = waitpid(command, nullptr, WNOHANG);
        if (ended == command || (ended < 0 && errno != EINTR)) {
            return;
        }
        if (monotonic_ms() >= deadline_ms) {
            break;
        }
        const timespec pause{0, printerStopPoll_ms * 1000000L};
        nanosleep(&pause, nullptr);
    }
    kill(-command, SIGKILL);
    kill(command, SIGKILL);
    while (waitpid(command, nullptr, 0) < 0 && errno == EINTR) {
    }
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
        // A group of its own, so that a command that stops taking output
        // can be stopped with everything it started.
        setpgid(0, 0);
        const int discard = open("/dev/null", O_WRONLY);
        dup2(pipeEnds[0], STDIN_FILENO);
        if (discard >= 0) {
            dup2(discard, STDOUT_FILENO);
            dup2(discard, STDERR_FILENO);
        }
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    close(pipeEnds[0]);
    if (!setNonBlocking(pipeEnds[1], true)) {
        close(pipeEnds[1]);
        stopPrinterCommand(child, true);
        return -1;
    }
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
        // A FIFO without a reader fails here instead of waiting.
        descriptor = open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    }
    if (descriptor < 0) {
        return noFile;
    }
    const FileHandle handle = enter(descriptor, true, child);
    if (handle == noFile) {
        close(descriptor);
        if (child > 0) {
            stopPrinterCommand(child, true);
        }
    }
    return handle;
}

// A name from the loop is looked at and opened only beneath the working
// directory, so that a link out of it is not found; the user's own names
// have their host meaning.
bool statIn(NameScope scope, const char* path, struct stat& info) {
    if (scope == NameScope::host) {
        return stat(path, &info) == 0;
    }
    // A path descriptor opens no device.
    const int descriptor = openBeneath(path, O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool found = fstat(descriptor, &info) == 0;
    close(descriptor);
    return found;
}

int openIn(NameScope scope, const char* path, int flags, mode_t mode = 0) {
    return scope == NameScope::host ? open(path, flags, mode) : openBeneath(path, flags, mode);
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
        // Only files go: a FIFO, socket or device of the name is not a
        // variant of a file.
        if (written > 0 && static_cast<std::size_t>(written) < sizeof variant &&
            lstat(variant, &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            unlink(variant);
        }
    }
    closedir(dir);
}

}  // namespace

FileHandle createFile(const char* name, NameScope scope) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, false, path, sizeof path, &kind, scope)) {
        return noFile;
    }
    if (kind == DosNameKind::printer) {
        return createPrinter();
    }
    // A directory of that name in any case keeps the name, as on DOS, and
    // for the handheld so does anything else that is not a regular file
    // inside the drive, a link out of it among them.
    char existing[pathSize];
    struct stat info;
    if (hostPathOf(name, true, existing, sizeof existing, nullptr, scope) &&
        lstat(existing, &info) == 0) {
        const bool resolved = statIn(scope, existing, info);
        if ((resolved && S_ISDIR(info.st_mode)) ||
            (scope == NameScope::workingDirectory && (!resolved || !S_ISREG(info.st_mode)))) {
            return noFile;
        }
    }
    // A write past the host's file-size limit is a failed write, not a
    // signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const int descriptor =
        openIn(scope, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (descriptor < 0) {
        return noFile;
    }
    const bool accepted = fstat(descriptor, &info) == 0 &&
                          (scope == NameScope::host || S_ISREG(info.st_mode)) &&
                          setNonBlocking(descriptor, false);
    const FileHandle handle = accepted ? enter(descriptor, false, -1) : noFile;
    if (handle == noFile) {
        close(descriptor);
        return noFile;
    }
    removeCaseVariants(path);
    return handle;
}

FileHandle openFileForReading(const char* name, NameScope scope) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, true, path, sizeof path, &kind, scope) || kind == DosNameKind::printer) {
        return noFile;
    }
    // Devices are not even opened; the check after opening catches a name
    // that changed in between.
    struct stat info;
    if (!statIn(scope, path, info) || !S_ISREG(info.st_mode)) {
        return noFile;
    }
    const int descriptor = openIn(scope, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return noFile;
    }
    const bool accepted =
        fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && setNonBlocking(descriptor, false);
    const FileHandle handle = accepted ? enter(descriptor, false, -1) : noFile;
    if (handle == noFile) {
        close(descriptor);
    }
    return handle;
}

int readFile(FileHandle file, void* buffer, int count) {
    countWork();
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
    countWork();
    OpenFile* open = fileOf(file);
    if (open == nullptr || count < 0) {
        return -1;
    }
    // The printer is unbuffered: one write per byte.
    const std::size_t chunk = open->printer ? 1 : static_cast<std::size_t>(count);
    const char* bytes = static_cast<const char*>(buffer);
    const std::int64_t deadline_ms = monotonic_ms() + printerWriteLimit_ms;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
        if (open->printerFailed) {
            return -1;
        }
        const std::size_t left = static_cast<std::size_t>(count) - done;
        const ssize_t put = write(open->descriptor, bytes + done, left < chunk ? left : chunk);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && open->printer) {
            open->printerFailed = !waitForRoom(open->descriptor, deadline_ms);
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

std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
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
    const off_t position = lseek(open->descriptor, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

void closeFile(FileHandle file) {
    OpenFile* open = fileOf(file);
    if (open == nullptr) {
        return;
    }
    close(open->descriptor);
    if (open->printerCommand > 0) {
        // Closing the pipe ends the command's input; let it finish printing.
        stopPrinterCommand(open->printerCommand, open->printerFailed);
    }
    *open = OpenFile{};
}

TextForm textForm() {
    return attachedHost().textForm();
}

std::int64_t findFileSize(const char* name, NameScope scope) {
    char path[pathSize];
    DosNameKind kind = DosNameKind::file;
    if (!hostPathOf(name, true, path, sizeof path, &kind, scope) || kind == DosNameKind::printer) {
        return -1;
    }
    struct stat info;
    if (!statIn(scope, path, info) || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace platform
