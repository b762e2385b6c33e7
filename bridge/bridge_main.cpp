// talvor-bridge: the USB serial bridge, emulated on a pseudo-terminal, for
// trying the serial loop without the hardware. It takes TALVOR's place on a
// TCP loop and hands the loop's frames to whatever opens its line.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/bridge_emulator.h"
#include "wire/endpoint.h"
#include "wire/serial_link.h"
#include "wire/tcp_link.h"

namespace {

// The same size as BridgeEmulator::pathSize, so a link path accepted here is not cut when the
// emulator copies it.
constexpr int textSize = 256;
// Reconnects on the TCP side happen in its idle turns.
constexpr int idleTurn_ms = 200;

constexpr char usage[] =
    "Usage: talvor-bridge [--link=PATH] [--baud=N] [--eight-bit] [--in=[ADDR:]PORT]\n"
    "                     [--out=HOST:PORT]\n"
    "The USB serial bridge, emulated: a serial line on a pseudo-terminal whose\n"
    "frames come from and go on to a loop over TCP.\n"
    "  --link=PATH        also name the line PATH (a symbolic link)\n"
    "  --baud=N           the bridge's rate: 9600, 115200 or 230400 (default)\n"
    "  --eight-bit        send frames in the eight-bit form (default seven-bit)\n"
    "  --in=[ADDR:]PORT   listen for the previous device (default 127.0.0.1:60001)\n"
    "  --out=HOST:PORT    the next device (default 127.0.0.1:60000)\n"
    "  --help, --version  this text, the version\n"
    "It prints the line's name, then runs until interrupted.\n";

// Written by the signal handler and read by the main loop, hence volatile and of a type that is
// written in one piece.
volatile sig_atomic_t stopRequested = 0;

// Only sets the flag: main() then returns in the ordinary way, and the emulator's destructor
// removes the symbolic link.
void requestStop(int) {
    stopRequested = 1;
}

// The defaults here are repeated in the usage text, so the two change together.
struct Options {
    char linkPath[textSize] = "";
    int baud = 230400;
    wire::bridge::ByteForm form = wire::bridge::ByteForm::sevenBit;
    char inHost[textSize] = "127.0.0.1";
    std::uint16_t inPort = 60001;
    char outHost[textSize] = "127.0.0.1";
    std::uint16_t outPort = 60000;
};

// The text after the name, or null when the argument does not begin with it. For "--baud=",
// "--baud=9600" gives "9600", a bare "--baud=" gives an empty string and "--baud" gives null.
const char* valueOf(const char* argument, const char* name) {
    const std::size_t length = std::strlen(name);
    return std::strncmp(argument, name, length) == 0 ? argument + length : nullptr;
}

// Negative, so that it cannot be taken for one of the statuses 0 and 2 that parse() returns.
constexpr int keepRunning = -1;

// keepRunning, or the status to exit with.
int parse(int argc, char** argv, Options& options) {
    // Arguments take effect from left to right: a repeated option replaces the earlier value, and
    // --help after a bad argument is not reached.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const char* value = nullptr;
        bool ok = true;
        if (std::strcmp(argument, "--help") == 0) {
            std::fputs(usage, stdout);
            return EXIT_SUCCESS;
        } else if (std::strcmp(argument, "--version") == 0) {
            std::puts("talvor-bridge " TALVOR_VERSION);
            return EXIT_SUCCESS;
        } else if (std::strcmp(argument, "--eight-bit") == 0) {
            options.form = wire::bridge::ByteForm::eightBit;
        } else if ((value = valueOf(argument, "--link=")) != nullptr) {
            // An empty path means no link to the emulator, so it is refused when given explicitly.
            // At most 255 characters fit beside the terminator.
            ok = *value != '\0' && std::strlen(value) < textSize;
            if (ok) {
                std::snprintf(options.linkPath, textSize, "%s", value);
            }
        } else if ((value = valueOf(argument, "--baud=")) != nullptr) {
            char* end = nullptr;
            const long baud = std::strtol(value, &end, 10);
            // strtol() leaves end at the first character it cannot use, so "9600x" is refused. An
            // empty value would also leave end at a terminator, hence the separate test.
            ok = *value != '\0' && *end == '\0' &&
                 wire::SerialLink::baudSupported(static_cast<int>(baud));
            options.baud = static_cast<int>(baud);
        } else if ((value = valueOf(argument, "--in=")) != nullptr) {
            // The flag is true only for --in, whose address may be left out according to the usage
            // text; --out needs its host.
            ok = wire::parseEndpoint(value, true, options.inHost, textSize, options.inPort) ==
                 wire::EndpointError::none;
        } else if ((value = valueOf(argument, "--out=")) != nullptr) {
            ok = wire::parseEndpoint(value, false, options.outHost, textSize, options.outPort) ==
                 wire::EndpointError::none;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "talvor-bridge: bad argument: %s\n%s", argument, usage);
            return 2;
        }
    }
    return keepRunning;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parse(argc, argv, options); status != keepRunning) {
        return status;
    }
    // No SA_RESTART is set, and poll() returns early on a signal in any case. A signal that lands
    // just before poll() is noticed after one idle turn, 200 ms at most.
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGHUP, &stop, nullptr);

    // Declared before the emulator, which keeps a reference to it, and so destroyed after it.
    wire::TcpLink loop(options.inHost, options.inPort, options.outHost, options.outPort);
    // A listening port of 0 is how the link shows that it could not listen.
    if (loop.listeningPort() == 0) {
        std::fprintf(stderr, "talvor-bridge: cannot listen at %s:%u\n", options.inHost,
                     static_cast<unsigned>(options.inPort));
        return 1;
    }
    bridge::BridgeEmulator::Settings settings;
    settings.baud = options.baud;
    settings.form = options.form;
    settings.linkPath = options.linkPath;
    bridge::BridgeEmulator emulator(loop, settings);
    if (!emulator.opened()) {
        std::perror("talvor-bridge: cannot open a pseudo-terminal");
        return 1;
    }
    std::printf("line: %s at %d baud\n", emulator.linePath(), options.baud);
    // Output to a pipe is held in a buffer, and a script waiting for the line's name would not see
    // it without the flush.
    std::fflush(stdout);

    // Steps follow one another without waiting while something moves; only a step that moved
    // nothing leads to the wait.
    while (stopRequested == 0) {
        if (emulator.step()) {
            continue;
        }
        constexpr int capacity = 8;
        int handles[capacity];
        pollfd waits[capacity];
        const int count = emulator.waitHandles(handles, capacity);
        for (int i = 0; i < count; ++i) {
            waits[i] = pollfd{handles[i], POLLIN, 0};
        }
        ::poll(waits, static_cast<nfds_t>(count), idleTurn_ms);
        // Runs after a wake-up as well as after a timeout. The poll results are not looked at,
        // since step() tries the line and the loop itself.
        loop.idle();
    }
    return EXIT_SUCCESS;
}
