/*
 * Runs the programs under test as child processes joined to the test by pipes, and hands out
 * loopback ports that tests running side by side do not share. A Process collects the child's
 * standard output and error in one growing text while waitFor or waitForExit is called; nothing is
 * read in between. The exit status is fetched once, by running(), and kept, and the other methods
 * go by that stored value. Helpers find the built programs, probe a listener from another address
 * and wait for a file's content.
 */
#include "tests/e2e/loop_process.h"
#include "tests/support/system_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace e2etest {

namespace {

using Clock = std::chrono::steady_clock;

// Not below 0, because poll takes a negative timeout as a wait without end.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Holds a port for the rest of this test process, against every other test
// process that asks at the same time: a Unix socket bound to a name made of
// it in the abstract namespace, which leaves no file behind. The handle stays
// open, so the claim goes only when the process ends.
bool claimPort(std::uint16_t port) {
    // Close-on-exec keeps the claim out of the programs a test starts; a child that outlived the
    // test would otherwise go on holding the port's name.
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        return false;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "talvor-test-port-%u", static_cast<unsigned>(port));
    // In the abstract namespace the length is part of the name, so just the bytes used are
    // counted: for port 12345 the leading 0 and 22 characters. Passing the whole structure's size
    // would make the trailing zeros part of the name.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                             static_cast<std::size_t>(length));
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(handle);
        return false;
    }
    return true;
}

// Tries the port with a bind and gives it up at once, so the program under test can take it. The
// name from claimPort is what keeps other tests away in the meantime.
bool bindable(std::uint16_t port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(handle);
    return free;
}

}  // namespace

std::string binary(const char* name) {
    // The environment variable wins over the folder fixed at build time, so the same tests can be
    // pointed at other binaries.
    const char* directory = std::getenv("TALVOR_BINARY_DIR");
    if (directory == nullptr) {
        directory = TALVOR_BUILD_FOLDER;
    }
    return std::string(directory) + "/" + name;
}

// Below the kernel's range for outgoing connections: a program that keeps
// connecting to a port there while nothing listens can end up connected to
// itself, or take a port another test has picked. Tests running at once
// never get the same port, even before its program listens on it.
std::vector<std::uint16_t> freePorts(int count) {
    int rangeStart = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        // Only the first number of the range is needed. If the file is absent or unreadable, 32768
        // stands in.
        if (std::fscanf(range, "%d", &rangeStart) != 1) {
            rangeStart = 32768;
        }
        std::fclose(range);
    }
    const int low = 10000;
    // With a range starting at 32768 there are 22,768 candidates, 10000 to 32767. A start below
    // 11000 leaves fewer than 1000 and is refused.
    const int span = rangeStart - low;
    if (span < 1000) {
        throw std::runtime_error("no port range below the outgoing ports");
    }
    std::vector<std::uint16_t> ports;
    // Process number and clock are mixed so that test processes started together try different
    // ports.
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                    static_cast<unsigned>(Clock::now().time_since_epoch().count());
    for (int tries = 0; static_cast<int>(ports.size()) < count && tries < 1000; ++tries) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the remainder is taken.
        const auto port = static_cast<std::uint16_t>(
            low + static_cast<int>((seed >> 8) % static_cast<unsigned>(span)));
        // Claimed first, so that no two tests probe the same port at once. A port that is claimed
        // but not bindable stays claimed, and a number drawn twice fails its second claim, so the
        // result has no duplicates.
        if (claimPort(port) && bindable(port)) {
            ports.push_back(port);
        }
    }
    if (static_cast<int>(ports.size()) < count) {
        throw std::runtime_error("no free loopback port");
    }
    return ports;
}

bool closedFromElsewhere(std::uint16_t port) {
    const int stranger = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A listener that keeps the connection fails the test instead of hanging it.
    const timeval patience = {.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in own = {};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char interfaceClear[] = {0x04, 0x90};
    unsigned char byte = 0;
    // Starts as if a byte had arrived, so a failed bind, connect or send counts as not closed.
    ssize_t got = 1;
    if (::bind(stranger, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0 &&
        ::connect(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(stranger, interfaceClear, sizeof interfaceClear, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof interfaceClear)) {
        got = ::recv(stranger, &byte, 1, 0);
    }
    // End of stream or a reset means that the listener hung up. A receive that runs into the 10 s
    // limit fails with another error and gives false.
    const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
    ::close(stranger);
    return closed;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec drops the original pipe ends in the child, while the copies made by dup2 stay.
    // A child that kept the writing end of its own input would not see that input end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::dup2(fromChild[1], STDERR_FILENO);
        if (::chdir(directory.c_str()) == 0) {
            ::execv(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input = toChild[1];
    outputHandle = fromChild[0];
    if (pid < 0) {
        throw std::runtime_error("no process");
    }
}

// Asks before it forces: end of input, then SIGTERM with 2 s to finish, then SIGKILL. The waits
// also collect the child, so it does not stay as a zombie.
Process::~Process() {
    closeInput();
    if (running()) {
        signal(SIGTERM);
        if (waitForExit(2000) < 0) {
            signal(SIGKILL);
            waitForExit(2000);
        }
    }
    if (outputHandle >= 0) {
        ::close(outputHandle);
    }
}

void Process::write(const std::string& bytes) {
    if (input >= 0) {
        const ssize_t ignored = ::write(input, bytes.data(), bytes.size());
        (void)ignored;
    }
}

void Process::closeInput() {
    if (input >= 0) {
        ::close(input);
        input = -1;
    }
}

void Process::signal(int number) {
    // Once the status has been fetched, the number may belong to another process. Without a
    // positive pid, kill would address a whole group of processes.
    if (pid > 0 && status < 0) {
        ::kill(pid, number);
    }
}

// Waits for output up to the given time and does at most one read. End of stream or a read error
// closes the handle, and -1 then tells waitFor that nothing more will come.
void Process::readAvailable(int timeout_ms) {
    if (outputHandle < 0) {
        return;
    }
    pollfd wait = {outputHandle, POLLIN, 0};
    if (::poll(&wait, 1, timeout_ms) <= 0) {
        return;
    }
    char bytes[4096];
    const ssize_t got = ::read(outputHandle, bytes, sizeof bytes);
    if (got > 0) {
        text.append(bytes, static_cast<std::size_t>(got));
    } else {
        ::close(outputHandle);
        outputHandle = -1;
    }
}

// Searches what has been collected so far before reading on, so text that came earlier also counts
// unless from excludes it. Returns false at the end of the output without waiting for the
// deadline.
bool Process::waitFor(const std::string& wanted, int timeout_ms, std::size_t from) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (text.find(wanted, from) == std::string::npos) {
        if (outputHandle < 0 || remaining_ms(deadline) == 0) {
            return false;
        }
        readAvailable(remaining_ms(deadline));
    }
    return true;
}

// Gives the exit status, or -1 if the child still runs at the deadline; it is not killed then, and
// a later call can wait again.
int Process::waitForExit(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (remaining_ms(deadline) == 0) {
            return -1;
        }
        // Reading keeps a child that writes from blocking on a full pipe.
        readAvailable(10);
    }
    return status;
}

bool Process::running() {
    if (status >= 0 || pid <= 0) {
        return false;
    }
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
        // A death by signal is reported as a shell does it, as 128 plus the signal's number:
        // SIGKILL, 9, gives 137. The value is not negative, so it also marks the child as
        // collected.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    return true;
}

// Compares the whole content every 20 ms, so a file that is still half written just leads to
// another look, for up to 10 s.
bool waitForFile(const std::filesystem::path& path, const std::string& content) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testsupport::readHostFile(path) != content) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace e2etest
