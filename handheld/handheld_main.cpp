// talvor-handheld: the simulated handheld as the controller of a TCP loop.
// It listens for the previous device and sends to the next, shows on
// standard output what the PC sent it and what it displays, and takes lines
// from standard input as typed on its own keyboard: each once the loop is set
// up and the one before has run to its end. A clock tick of about 10 ms is
// its idle turn. It ends on SIGINT or SIGTERM, and at the end of input once
// the last command has ended: status 0, or 1 when a command failed.
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "handheld/controller.h"
#include "wire/endpoint.h"
#include "wire/tcp_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto tick = std::chrono::milliseconds(10);
constexpr int textSize = 256;

constexpr char usage[] =
    "Usage: talvor-handheld [--in=[ADDR:]PORT] [--out=HOST:PORT] [--timeout=S]\n"
    "The simulated handheld as the controller of a loop over TCP.\n"
    "  --in=[ADDR:]PORT   listen for the previous device (default 127.0.0.1:60000)\n"
    "  --out=HOST:PORT    the next device (default 127.0.0.1:60001)\n"
    "  --timeout=S        give up a file that a device stops sending after S s\n"
    "                     (1 to 86400, default 30)\n"
    "  --help             this text\n"
    "  --version          show the version and exit\n"
    "Lines on standard input are typed on the handheld; \"help\" lists its commands.\n"
    "Each waits until the loop is set up and the command before it has ended.\n"
    "Standard output shows the keys the PC sent (keys:), the handheld's display\n"
    "(display:), what happens on the loop (note:) and how put and get ended\n"
    "(result:). At the end of input, once the last command has ended, it exits\n"
    "with status 0, or 1 when a command failed.\n";

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

struct Endpoint {
    char host[textSize];
    std::uint16_t port;
};

std::uint32_t steadyMilliseconds() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

bool parseEndpoint(const char* text, bool hostOptional, Endpoint& endpoint) {
    return wire::parseEndpoint(text, hostOptional, endpoint.host, textSize, endpoint.port) ==
           wire::EndpointError::none;
}

// Bytes as readable text: ESC as \e, CR and LF as \r and \n, other controls
// in hexadecimal.
void printEscaped(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == 0x1B) {
            std::fputs("\\e", stdout);
        } else if (byte == '\r') {
            std::fputs("\\r", stdout);
        } else if (byte == '\n') {
            std::fputs("\\n", stdout);
        } else if (byte == '\\') {
            std::fputs("\\\\", stdout);
        } else if (byte < 0x20 || byte >= 0x7F) {
            std::printf("\\x%02X", byte);
        } else {
            std::fputc(byte, stdout);
        }
    }
}

// The transcript on standard output: a display line when it ends.
class Transcript : public handheld::Observer {
  public:
    void keysRead(int address, const std::uint8_t* keys, int count) override {
        std::printf("keys: %d ", address);
        printEscaped(keys, count);
        std::fputc('\n', stdout);
    }
    void displayed(std::uint8_t byte) override {
        if (byte == '\n') {
            std::fputs("display: ", stdout);
            printEscaped(line, length);
            std::fputc('\n', stdout);
            length = 0;
        } else if (byte != '\r' && length < static_cast<int>(sizeof line)) {
            line[length++] = byte;
        }
    }
    void note(const char* text) override { std::printf("note: %s\n", text); }
    void commandEnded(const char* command, const char* error) override {
        if (isTransfer(command)) {
            std::printf("result: %s: %s%s\n", command, error != nullptr ? "ERROR: " : "ok",
                        error != nullptr ? error : "");
        }
    }

  private:
    static bool isTransfer(const char* command) {
        return strncasecmp(command, "put ", 4) == 0 || strncasecmp(command, "get ", 4) == 0;
    }

    std::uint8_t line[512] = {};
    int length = 0;
};

// Standard input, line by line, without blocking. Lines wait in order until
// the handheld takes the next; while the queue is full, input is not read.
class KeyboardInput {
  public:
    static constexpr int queued = 64;

    int handle() const { return open && count < queued ? STDIN_FILENO : -1; }
    // Input has ended and every line has been taken.
    bool ended() const { return !open && count == 0; }
    bool linesWaiting() const { return count > 0; }

    void read() {
        char bytes[textSize];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            open = false;
            if (length > 0) {
                endLine();
            }
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == '\n') {
                endLine();
            } else if (bytes[i] != '\r' && length + 1 < textSize) {
                partial[length++] = bytes[i];
            }
        }
    }

    // Types the oldest waiting line on the handheld.
    void typeNext(handheld::Controller& controller) {
        controller.typeLine(lines[head]);
        head = (head + 1) % queued;
        --count;
    }

  private:
    void endLine() {
        partial[length] = '\0';
        length = 0;
        if (count < queued) {
            std::memcpy(lines[(head + count) % queued], partial, sizeof partial);
            ++count;
        }
    }

    char lines[queued][textSize] = {};
    int head = 0;
    int count = 0;
    char partial[textSize] = "";
    int length = 0;
    bool open = true;
};

int run(const Endpoint& in, const Endpoint& out, int timeout_s) {
    wire::TcpLink link(in.host, in.port, out.host, out.port);
    if (link.listeningPort() == 0) {
        char state[textSize];
        link.describe(state, sizeof state);
        std::fprintf(stderr, "talvor-handheld: cannot listen at %s:%u (%s)\n", in.host,
                     static_cast<unsigned>(in.port), state);
        return 1;
    }
    handheld::Timing timing;
    timing.answerTimeout = 200;  // 2 s
    timing.silence = 3000;
    timing.setUpRetry = 100;
    timing.fileWait_ms = timeout_s * 1000;
    timing.clock_ms = steadyMilliseconds;
    timing.presenceCheck = 200;
    // Its user types what the PC asks for.
    timing.followSetUpOffer = false;
    auto controller = std::make_unique<handheld::Controller>(timing);
    Transcript transcript;
    controller->setObserver(&transcript);
    KeyboardInput keyboard;
    std::printf("note: listening at %s:%u, sending to %s:%u\n", in.host,
                static_cast<unsigned>(in.port), out.host, static_cast<unsigned>(out.port));
    std::fflush(stdout);

    Clock::time_point nextTick = Clock::now() + tick;
    bool inWasUp = false;
    bool outWasUp = false;
    // A command typed ends when the handheld has nothing left to do for it.
    bool commandTyped = false;
    while (stopRequested == 0 && !(keyboard.ended() && !(commandTyped && controller->busy()))) {
        // One poll a pass for the link and the keyboard alike: what it finds
        // goes to the link's handles, so the link need not ask again.
        constexpr int capacity = 8;
        pollfd waits[capacity];
        int handles[capacity];
        int count = 0;
        const int reading = link.waitHandles(handles, capacity - 1);
        for (int i = 0; i < reading; ++i) {
            waits[count++] = pollfd{handles[i], POLLIN, 0};
        }
        const int writing = link.writeHandles(handles, capacity - 1 - count);
        for (int i = 0; i < writing; ++i) {
            waits[count++] = pollfd{handles[i], POLLOUT, 0};
        }
        const int linkCount = count;
        waits[count++] = pollfd{keyboard.handle(), POLLIN, 0};
        // Rounded up: a wait cut short of the tick would spin until it.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        const int timeout_ms = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
        if (::poll(waits, static_cast<nfds_t>(count), timeout_ms) > 0) {
            for (int i = 0; i < linkCount; ++i) {
                const short found = waits[i].revents;
                if (found != 0) {
                    link.handleReady(waits[i].fd, (found & (POLLIN | POLLHUP | POLLERR)) != 0,
                                     (found & (POLLOUT | POLLHUP | POLLERR)) != 0);
                }
            }
            if ((waits[linkCount].revents & (POLLIN | POLLHUP)) != 0) {
                keyboard.read();
            }
        }
        wire::Frame frame = 0;
        while (link.receive(frame)) {
            controller->frameArrived(frame);
        }
        // A neighbour that went away took the frames it held.
        if ((inWasUp && !link.inConnected()) || (outWasUp && !link.outConnected())) {
            controller->linkLost();
        }
        inWasUp = link.inConnected();
        outWasUp = link.outConnected();
        const Clock::time_point now = Clock::now();
        if (now >= nextTick) {
            // The link's own turn (a connection to make again) comes with
            // the handheld's.
            link.idle();
            controller->idle();
            nextTick = now + tick;
        }
        if (keyboard.linesWaiting() && controller->setUpComplete() && !controller->busy()) {
            keyboard.typeNext(*controller);
            commandTyped = true;
        }
        while (controller->nextFrame(frame)) {
            link.send(frame);
        }
        std::fflush(stdout);
    }
    std::printf("note: %s\n", stopRequested != 0 ? "stopped" : "end of input");
    std::fflush(stdout);
    return commandTyped && controller->failedCommands() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Endpoint in{"127.0.0.1", 60000};
    Endpoint out{"127.0.0.1", 60001};
    int timeout_s = wire::defaultTimeout_s;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::fputs("talvor-handheld " TALVOR_VERSION "\n", stdout);
            return 0;
        }
        bool ok = false;
        if (std::strncmp(argument, "--in=", 5) == 0) {
            ok = parseEndpoint(argument + 5, true, in);
        } else if (std::strncmp(argument, "--out=", 6) == 0) {
            ok = parseEndpoint(argument + 6, false, out);
        } else if (std::strncmp(argument, "--timeout=", 10) == 0) {
            ok = wire::parseTimeout(argument + 10, timeout_s);
        }
        if (!ok) {
            std::fprintf(stderr, "talvor-handheld: bad argument %s\n%s", argument, usage);
            return 2;
        }
    }
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return run(in, out, timeout_s);
}
