// The machine assembled from the host options. The profile decides what the
// identification port and the video BIOS entry show and where the card sits,
// so that the program's own detection finds the machine it was told to be.
#include "machine/machine.h"

#include <poll.h>
#include <unistd.h>

#include "handheld/controller.h"
#include "machine/curses_frontend.h"
#include "machine/frame_trace.h"
#include "machine/headless_frontend.h"
#include "machine/idle_wait.h"
#include "machine/sim_link.h"
#include "machine/tcp_link.h"

namespace machine {

namespace {

constexpr std::uint8_t noIdentification = 0xFF;
constexpr std::uint8_t pcMiniIdentification = 0x34;

// The machine kind sets the base and what detection reads; a card base of zero or more in the
// options then replaces the base alone. With pcMini's own base, register 3 answers at 0x21 + 2 * 3
// = 0x27.
BusLayout layoutFor(const HostOptions& options) {
    BusLayout layout;
    switch (options.machine) {
        case MachineKind::pcIbm:
            layout.cardBase = 0x1700;
            layout.identificationPort = noIdentification;
            layout.videoBios = true;
            break;
        case MachineKind::pcTerm:
            layout.cardBase = 0x98;
            layout.identificationPort = noIdentification;
            layout.videoBios = false;
            break;
        case MachineKind::pcMini:
            layout.cardBase = 0x21;
            layout.oddLayout = true;
            layout.identificationPort = pcMiniIdentification;
            layout.videoBios = false;
            break;
    }
    if (options.cardBase >= 0) {
        layout.cardBase = static_cast<std::uint16_t>(options.cardBase);
    }
    return layout;
}

// Curses needs standard input and output both on a terminal; if either is redirected the headless
// front end is used, whatever the options ask. It mirrors output only when standard output is not
// a terminal.
std::unique_ptr<Frontend> chooseFrontend(const HostOptions& options) {
    const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    if (onTerminal && options.frontend != FrontendKind::headless) {
        return std::make_unique<CursesFrontend>();
    }
    // Without a terminal front end, standard input still types: a pipe or a
    // file of keys drives the program.
    return std::make_unique<HeadlessFrontend>(isatty(STDOUT_FILENO) != 1, STDIN_FILENO);
}

}  // namespace

// Builds from the link upwards, since the chip takes a reference to the link and the bus a pointer
// to the chip. The members are declared in the same order, so destruction removes the users first.
Machine::Machine(const HostOptions& options, std::unique_ptr<Frontend> frontend)
    : hostOptions(options) {
    switch (options.loop) {
        case LoopKind::simulated:
            handheld = std::make_unique<handheld::Controller>();
            loopLink = std::make_unique<SimLink>(*handheld);
            break;
        case LoopKind::tcp:
            loopLink = std::make_unique<TcpLink>(options.inAddress, options.inPort, options.outHost,
                                                 options.outPort);
            break;
        case LoopKind::none:
            break;
    }
    // The wrapper is given only a reference, so tracedLink keeps the inner link alive while
    // loopLink becomes the wrapper that the chip talks to.
    if (loopLink && options.tracePath[0] != '\0') {
        tracedLink = std::move(loopLink);
        loopLink = std::make_unique<TracedLink>(*tracedLink, options.tracePath);
    }
    if (loopLink) {
        loopChip = std::make_unique<Chip>(*loopLink);
    }
    portBus = std::make_unique<PortBus>(loopChip.get(), layoutFor(options));
    userFrontend = frontend ? std::move(frontend) : chooseFrontend(options);
    // Comes after the front end is set, because onIdle() presents through it.
    if (loopChip) {
        idleWait = std::make_unique<IdleWait>(*this, options.idleWait_ms);
        loopChip->setIdleHandler(idleWait.get());
    }
}

// Defined here because the header only declares Controller, and unique_ptr cannot delete an
// incomplete type.
Machine::~Machine() = default;

void Machine::useTerminalScreen(bool terminal) {
    terminalActive = terminal;
    machineKeyboard.setMode(terminal ? Keyboard::Mode::terminal : Keyboard::Mode::bios);
}

// Reads nothing: the result of poll is dropped and the input stays for its reader. With no handles
// this is a plain sleep; a negative timeout would block without limit.
void Machine::waitForInput(int timeout_ms) {
    constexpr int handleCapacity = 8;
    int handles[handleCapacity];
    int count = 0;
    if (userFrontend->inputHandle() >= 0) {
        handles[count++] = userFrontend->inputHandle();
    }
    if (loopLink) {
        count += loopLink->waitHandles(handles + count, handleCapacity - count);
    }
    pollfd waits[handleCapacity];
    for (int i = 0; i < count; ++i) {
        waits[i] = pollfd{handles[i], POLLIN, 0};
    }
    poll(waits, static_cast<nfds_t>(count), timeout_ms);
}

}  // namespace machine
