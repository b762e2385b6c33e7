// Programs, the environment and exit on the host. \COMMAND.COM is the user's
// command interpreter: "/C command" runs the command through it, an empty
// tail opens it on the real terminal, and DIR is answered by a DOS-like
// listing of our own. Other programs are run by path, their tail split into
// words, with no shell in between.
#include "platform/dos_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/directory_listing.h"
#include "platform/dos_console.h"
#include "platform/dos_names.h"
#include "platform/host.h"

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t pathSize = PATH_MAX;
constexpr int wordLimit = 128;
constexpr std::size_t tailSize = 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    return text;
}

// The last component of a DOS-style path: after the last '\', '/' or ':'.
const char* lastDosComponent(const char* path) {
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/' || *c == ':') {
            last = c + 1;
        }
    }
    return last;
}

bool namesCommandCom(const char* path) {
    return sameIgnoringCase(lastDosComponent(path), "COMMAND.COM");
}

bool isInterpreter(const char* path) {
    const char* comspec = std::getenv("COMSPEC");
    return namesCommandCom(path) ||
           (comspec != nullptr && comspec[0] != '\0' && sameIgnoringCase(path, comspec));
}

bool isRunnable(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool copyText(const char* text, char* destination, std::size_t size) {
    if (std::strlen(text) >= size) {
        return false;
    }
    std::strcpy(destination, text);
    return true;
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

int waitFor(pid_t child) {
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return statusOf(waitStatus);
}

// Where a child's standard handles go.
enum class Handles {
    terminal,  // inherited: the real terminal
    captured,  // stdin /dev/null, stdout and stderr into `output`
};

// Forks and executes `argv`; a failed exec is seen through a pipe that the
// exec closes, so it gives -1 rather than an exit code. The child is
// returned in `child`.
int start(const char* program, char* const* argv, Handles handles, int output, pid_t& child) {
    int execCheck[2];
    if (pipe2(execCheck, O_CLOEXEC) != 0) {
        return -1;
    }
    child = fork();
    if (child < 0) {
        close(execCheck[0]);
        close(execCheck[1]);
        return -1;
    }
    if (child == 0) {
        if (handles == Handles::captured) {
            const int nothing = open("/dev/null", O_RDONLY);
            if (nothing >= 0) {
                dup2(nothing, STDIN_FILENO);
            }
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        execv(program, argv);
        const int error = errno;
        (void)!write(execCheck[1], &error, sizeof error);
        _exit(127);
    }
    close(execCheck[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(execCheck[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(execCheck[0]);
    if (got != 0) {
        waitFor(child);
        return -1;
    }
    return 0;
}

// The program has the real terminal until it ends; an interrupt typed there
// is its own, not ours.
int runOnTerminal(const char* program, char* const* argv) {
    attachedHost().suspendTerminal();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInterrupt {};
    struct sigaction oldQuit {};
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    pid_t child = -1;
    int result = start(program, argv, Handles::terminal, -1, child);
    if (result == 0) {
        result = waitFor(child);
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    attachedHost().resumeTerminal();
    return result;
}

// The program's output appears on the emulated screen where the cursor
// stands, as it arrives.
int runCaptured(const char* program, char* const* argv) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t child = -1;
    const int started = start(program, argv, Handles::captured, output[1], child);
    close(output[1]);
    if (started != 0) {
        close(output[0]);
        return -1;
    }
    Host& host = attachedHost();
    char bytes[512];
    for (;;) {
        // The machine is served while the program runs.
        host.waitForInput(output[0]);
        const ssize_t got = read(output[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            writeChar(bytes[i]);
        }
        host.present();
    }
    close(output[0]);
    return waitFor(child);
}

// "DIR", any case, alone or followed by a blank or a switch or path.
bool isDirCommand(const char* command) {
    return (command[0] == 'D' || command[0] == 'd') && (command[1] == 'I' || command[1] == 'i') &&
           (command[2] == 'R' || command[2] == 'r') &&
           (command[3] == '\0' || isBlank(command[3]) || command[3] == '/' || command[3] == '\\');
}

int runInterpreter(const char* tail) {
    char shell[pathSize];
    if (!interpreterProgram(shell, sizeof shell) || !isRunnable(shell)) {
        return -1;
    }
    const char* rest = skipBlanks(tail);
    if (rest[0] == '/' && (rest[1] == 'C' || rest[1] == 'c')) {
        const char* command = skipBlanks(rest + 2);
        if (isDirCommand(command)) {
            listDirectory(command + 3);
            attachedHost().present();
            return 0;
        }
        if (command[0] == '\0') {
            return 0;
        }
        char commandText[tailSize];
        if (!copyText(command, commandText, sizeof commandText)) {
            return -1;
        }
        char dashC[] = "-c";
        char* const argv[] = {shell, dashC, commandText, nullptr};
        return runCaptured(shell, argv);
    }
    // Without /C the interpreter stays for the user, whatever else the tail
    // holds.
    char* const argv[] = {shell, nullptr};
    return runOnTerminal(shell, argv);
}

int runByPath(const char* path, const char* tail) {
    char program[pathSize];
    if (!hostPathOf(path, true, program, sizeof program) || !isRunnable(program)) {
        return -1;
    }
    char words[tailSize];
    if (!copyText(tail, words, sizeof words)) {
        return -1;
    }
    char* argv[wordLimit + 2] = {program};
    int count = 1;
    for (char* c = words; *c != '\0';) {
        if (isBlank(*c)) {
            *c++ = '\0';
            continue;
        }
        if (count > wordLimit) {
            return -1;
        }
        argv[count++] = c;
        while (*c != '\0' && !isBlank(*c)) {
            ++c;
        }
    }
    argv[count] = nullptr;
    return count == 1 ? runOnTerminal(program, argv) : runCaptured(program, argv);
}

char hostEnvironment[environmentBlockSize];

}  // namespace

int buildEnvironmentBlock(const char* const* variables, char* block, int size) {
    if (size < 1) {
        return 0;
    }
    // One byte stays free for the empty text that ends the block.
    int used = 0;
    for (; variables != nullptr && *variables != nullptr; ++variables) {
        const char* variable = *variables;
        const std::size_t length = std::strlen(variable);
        if (std::strchr(variable, '=') == nullptr ||
            length + 1 > static_cast<std::size_t>(size - 1 - used)) {
            continue;
        }
        std::memcpy(block + used, variable, length + 1);
        used += static_cast<int>(length) + 1;
    }
    block[used++] = '\0';
    return used;
}

const char* environmentBlock() {
    static const bool built = [] {
        buildEnvironmentBlock(environ, hostEnvironment, environmentBlockSize);
        return true;
    }();
    (void)built;
    return hostEnvironment;
}

bool interpreterProgram(char* path, std::size_t size) {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && comspec[0] != '\0' && !namesCommandCom(comspec)) {
        return hostPathOf(comspec, true, path, size);
    }
    const char* shell = std::getenv("SHELL");
    return copyText(shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh", path, size);
}

int runProgram(const char* path, const char* tail) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    if (tail == nullptr) {
        tail = "";
    }
    // What was said before the run ("Executing: ...") must be seen while it
    // lasts: a quiet program draws nothing of its own until it ends.
    attachedHost().present();
    return isInterpreter(path) ? runInterpreter(tail) : runByPath(path, tail);
}

int runProgramForLoop(const char* path, const char* tail) {
    return attachedHost().refusesLoopCommands() ? -1 : runProgram(path, tail);
}

void exitProgram(int status) {
    throw ProgramExit{status};
}

}  // namespace platform
