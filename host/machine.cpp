// The machine assembled from the host options. The profile decides what the
// identification port and the video BIOS entry show and where the card sits,
// so that the program's own detection finds the machine it was told to be.
#include "host/machine.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/link_mode.h"
#include "core/program_state.h"
#include "frontend/curses_frontend.h"
#include "frontend/headless_frontend.h"
#include "handheld/controller.h"
#include "host/end_signals.h"
#include "host/start_notes.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/work_count.h"
#include "program/main_loop.h"
#include "wire/frame_trace.h"
#include "wire/serial_link.h"
#include "wire/sim_link.h"
#include "wire/tcp_link.h"

namespace host {

namespace {

constexpr int statusTextSize = 256;

constexpr int noLoopAddress = 0x1F;
constexpr std::uint32_t millisecondsPerSecond = 1000;

std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr std::uint8_t noIdentification = 0xFF;
constexpr std::uint8_t pcMiniIdentification = 0x34;

std::unique_ptr<frontend::Frontend> chooseFrontend(const HostOptions& options) {
    const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    if (onTerminal && options.frontend != FrontendKind::headless) {
        return std::make_unique<frontend::CursesFrontend>();
    }
    // Without a terminal front end, standard input still types: a pipe or a
    // file of keys drives the program. Its output goes to standard output
    // unless both are the terminal of a deliberate headless run, so that a
    // terminal never shows an invisible program.
    const bool mirror = !onTerminal;
    if (mirror && isatty(STDOUT_FILENO) == 1) {
        std::fprintf(stderr,
                     "talvor: standard input is not a terminal: keys come from it, and the "
                     "program's output goes to standard output as it is\n");
    }
    auto headless = std::make_unique<frontend::HeadlessFrontend>(mirror, STDIN_FILENO);
    headless->reportProgressTo(stderr);
    return headless;
}

// Names are looked up here, once: the loop keeps the addresses they had at
// start-up.
wire::AllowedPeers allowedPeers(const HostOptions& options) {
    wire::AllowedPeers peers;
    if (options.allowFrom[0] == '\0') {
        return peers;
    }
    char entry[wire::AllowedPeers::entrySize];
    const wire::AllowListError error = peers.read(options.allowFrom, true, entry);
    if (error != wire::AllowListError::none) {
        char text[2 * hostTextSize + 96];
        std::snprintf(text, sizeof text, "%s (%s): --allow-from=%s",
                      wire::allowListErrorText(error), entry, options.allowFrom);
        throw SettingError(text);
    }
    return peers;
}

}  // namespace

machine::BusLayout layoutFor(const HostOptions& options) {
    machine::BusLayout layout;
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

namespace {

// The simulated handheld waits for a file as long as the program waits for
// a transfer, on the clock where time is real and by its turns where they
// are stepped.
handheld::Timing simulatedTiming(const HostOptions& options) {
    handheld::Timing timing;
    timing.fileWait_ms = options.timeout_s * static_cast<int>(millisecondsPerSecond);
    if (options.time == Time::real) {
        timing.clock_ms = platform::elapsedMilliseconds;
    }
    return timing;
}

}  // namespace

Machine::Machine(const HostOptions& options, std::unique_ptr<frontend::Frontend> frontend)
    : hostOptions(options), batchRun(options), start_ms(now_ms()), busy_ms(start_ms) {
    switch (options.loop) {
        case LoopKind::simulated:
            handheld = std::make_unique<handheld::Controller>(simulatedTiming(options));
            loopLink = std::make_unique<wire::SimLink>(*handheld);
            break;
        case LoopKind::tcp: {
            auto tcp =
                std::make_unique<wire::TcpLink>(options.inAddress, options.inPort, options.outHost,
                                                options.outPort, allowedPeers(options));
            tcpLink = tcp.get();
            loopLink = std::move(tcp);
            break;
        }
        case LoopKind::serial: {
            wire::SerialLink::Settings serial;
            serial.device = options.serialDevice;
            serial.baud = options.baud;
            loopLink = std::make_unique<wire::SerialLink>(serial);
            break;
        }
        case LoopKind::none:
            break;
    }
    // Whoever reaches a port beyond loopback may be the previous device:
    // what would run as this user waits for the user to ask for it.
    commandsRefused =
        loopCommandsRefused(options, tcpLink != nullptr && tcpLink->listensBeyondLoopback());
    if (loopLink && options.tracePath[0] != '\0') {
        tracedLink = std::move(loopLink);
        auto traced = std::make_unique<wire::TracedLink>(*tracedLink, options.tracePath);
        // Before the screen starts, so that the error is seen and the
        // program ends as for any other bad value.
        if (!traced->writing()) {
            char text[hostTextSize + 64];
            std::snprintf(text, sizeof text, "cannot write the trace %s: %s", options.tracePath,
                          std::strerror(traced->openError()));
            throw SettingError(text);
        }
        loopLink = std::move(traced);
    }
    if (loopLink) {
        loopChip = std::make_unique<machine::Chip>(*loopLink);
        machineDevices.chip = loopChip.get();
    }
    portBus = std::make_unique<machine::PortBus>(loopChip.get(), layoutFor(options));
    userFrontend = frontend ? std::move(frontend) : chooseFrontend(options);
    // Standard error on the terminal the screen is drawn on would scribble
    // over it: the status line says it there.
    if (!userFrontend->showsStatus() || isatty(STDERR_FILENO) != 1) {
        refusalOut = stderr;
    }
    idleWait = std::make_unique<IdleWait>(static_cast<IdleParts&>(*this), options.time);
    restingPorts = std::make_unique<RestingPorts>(*portBus, *idleWait);
}

Machine::~Machine() = default;

void Machine::statusLine(char* text, int size) const {
    // The transfer in hand first, where a narrow terminal still shows it.
    int used = 0;
    if (transferReport.statusText()[0] != '\0') {
        used = std::snprintf(text, static_cast<std::size_t>(size), "%s | ",
                             transferReport.statusText());
    }
    describeLoop(text + used, size - used);
}

bool Machine::keysWaiting() const {
    return !machineDevices.keyboard.empty();
}

int Machine::nextLook_ms() const {
    // A batch run's timeouts, the settling after the end of input and a
    // transfer's progress are looked at this often while any is in hand;
    // a quiet program is left to sleep.
    constexpr int attendInterval_ms = 50;
    const bool inHand = (batchRun.active() && !batchRun.over()) || userFrontend->inputEnded() ||
                        transfer::transferRunning();
    const int note_ms =
        tcpLink != nullptr ? refusalNote.nextNote_ms(now_ms(), tcpLink->refusedConnections()) : -1;
    if (inHand && (note_ms < 0 || note_ms > attendInterval_ms)) {
        return attendInterval_ms;
    }
    return note_ms;
}

int Machine::endHandle() const {
    return endSignalHandle();
}

void Machine::endRequested() {
    exitOnEndSignal();
}

void Machine::describeLoop(char* text, int size) const {
    char loopText[statusTextSize] = "no card";
    if (loopLink) {
        loopLink->describe(loopText, statusTextSize);
    }
    char address[32] = "";
    const char* remote = "";
    if (loopChip) {
        if (loopChip->inReset()) {
            std::snprintf(address, sizeof address, " | chip in reset");
        } else if (loopChip->loopAddress() == noLoopAddress) {
            std::snprintf(address, sizeof address, " | no loop address");
        } else {
            std::snprintf(address, sizeof address, " | loop address %d", loopChip->loopAddress());
        }
        // The PC's own device state: remote once the handheld set it so.
        remote = loop::device.remote != 0 ? " | remote" : " | local";
    }
    // Said first, with the connections refused, so that a narrow terminal
    // shows them too.
    char warning[statusTextSize] = "";
    if (tcpLink != nullptr && tcpLink->listensBeyondLoopback()) {
        std::snprintf(warning, sizeof warning, "%s | ", openPortStatus(hostOptions));
    }
    char refusals[statusTextSize] = "";
    if (refusalNote.statusText()[0] != '\0') {
        std::snprintf(refusals, sizeof refusals, "%s | ", refusalNote.statusText());
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s%s%s%s%s", warning, refusals, loopText,
                  address, remote);
}

bool Machine::loopUp() const {
    return loopChip && !loopChip->inReset() && loopChip->loopAddress() != noLoopAddress;
}

int Machine::exitStatus(int programStatus) const {
    if (batchRun.exitStatus() >= 0) {
        return batchRun.exitStatus();
    }
    return endStatus >= 0 ? endStatus : programStatus;
}

void Machine::endAtEndOfInput(std::uint32_t now, bool up) {
    if (!userFrontend->inputEnded() || (batchRun.active() && !batchRun.over()) ||
        core::state.exitFlag != 0) {
        busy_ms = now;
        return;
    }
    const std::uint32_t timeout_ms =
        static_cast<std::uint32_t>(hostOptions.timeout_s) * millisecondsPerSecond;
    const bool keysWaiting = machineDevices.keyboard.keysPending() > 0;
    if (keysWaiting && loopChip && !up && now - start_ms > timeout_ms) {
        std::fprintf(stderr, "talvor: timed out after %d s waiting for the loop to come up\n",
                     hostOptions.timeout_s);
        endStatus = 1;
        core::state.exitFlag = 1;
        return;
    }
    // What is in hand is finished: the keys typed, the transfer or service
    // they started, what they sent and what came back.
    const bool quiet = !keysWaiting && !transfer::transferRunning() &&
                       core::state.linkMode == core::idleLinkMode(loop::device.remote != 0) &&
                       core::state.logState != core::logNameAwaited && loop::sendQueue.isEmpty() &&
                       loop::receiveQueue.isEmpty();
    if (!quiet) {
        busy_ms = now;
    } else if (now - busy_ms >= BatchRun::settle_ms) {
        endStatus = 0;
        core::state.exitFlag = 1;
    }
}

void Machine::attend(bool atKeyRead) {
    const std::uint32_t now = now_ms();
    const bool up = loopUp();
    // A script's keys wait for the loop, and for a running transfer to end.
    machineDevices.keyboard.holdKeys(userFrontend->keysWaitForTransfers() &&
                                     (transfer::transferRunning() || (loopChip && !up)));
    // Only the drawing: present() would attend again, and the watches below
    // would then compare a later time taken there with this earlier `now`.
    if (transferReport.update(now, *userFrontend) && atKeyRead) {
        idleWait->drawIfDue();
    }
    if (atKeyRead) {
        batchRun.attend(machineDevices, up, now);
    }
    watchScriptedTransfer(now, atKeyRead);
    noteRefusals(now);
    endAtEndOfInput(now, up);
}

void Machine::noteRefusals(std::uint32_t now) {
    if (tcpLink != nullptr) {
        refusalNote.update(now, tcpLink->refusedConnections(), tcpLink->lastRefusedPeer(),
                           refusalOut);
    }
}

void Machine::watchScriptedTransfer(std::uint32_t now, bool atKeyRead) {
    const transfer::Progress& progress = transfer::progress;
    if (!userFrontend->keysWaitForTransfers() || batchRun.active() ||
        !transfer::transferRunning()) {
        return;
    }
    if (progress.serial != watchedSerial || progress.bytesDone != watchedBytes) {
        watchedSerial = progress.serial;
        watchedBytes = progress.bytesDone;
        progress_ms = now;
        return;
    }
    const std::uint32_t timeout_ms =
        static_cast<std::uint32_t>(hostOptions.timeout_s) * millisecondsPerSecond;
    if (!atKeyRead || now - progress_ms <= timeout_ms) {
        return;
    }
    std::fprintf(stderr, "talvor: timed out after %d s waiting for the handheld to %s %s\n",
                 hostOptions.timeout_s,
                 progress.direction == transfer::Direction::upload ? "send" : "take",
                 progress.name);
    endStatus = 1;
    core::state.exitFlag = 1;
    core::abortToMainLoop(core::abortTransfer);
}

void Machine::takeKeys() {
    exitOnEndSignal();
    idleWait->keysLookedAt();
    // Asking the terminal costs a system call: only when a wait saw keys, or
    // the program has been too busy to wait for a while.
    if (idleWait->keysMayWait()) {
        userFrontend->pollInput(machineDevices);
    }
    attend(true);
}

bool Machine::waitForKeys() {
    exitOnEndSignal();
    if (userFrontend->inputHandle() < 0) {
        userFrontend->keysExhausted();
        return false;
    }
    idleWait->turn();
    return true;
}

void Machine::waitForInput(int handle) {
    if (hostOptions.time == Time::stepped) {
        // The loop stands still while the program waits, so that a run
        // repeats.
        pollfd input{handle, POLLIN, 0};
        poll(&input, 1, -1);
        return;
    }
    while (!idleWait->turn(handle)) {
    }
}

void Machine::giveUpBy(std::uint32_t deadline_ms) {
    const auto left = static_cast<std::int32_t>(deadline_ms - platform::elapsedMilliseconds());
    idleWait->wakeBy(IdleWait::Clock::now() + std::chrono::milliseconds(left > 0 ? left : 0));
}

void Machine::consoleOutput(std::uint8_t byte) {
    platform::countWork();
    userFrontend->consoleOutput(byte, machineDevices.display().lastOutputShown());
}

void Machine::messageShown(std::int16_t, const char* text) {
    batchRun.messageShown(text);
    userFrontend->messageShown(text);
}

void Machine::present() {
    attend(false);
    idleWait->drawIfDue();
}

void Machine::suspendTerminal() {
    userFrontend->suspend();
}

void Machine::resumeTerminal() {
    char status[statusTextSize];
    statusLine(status, statusTextSize);
    userFrontend->resume(machineDevices, status);
}

void Machine::finish() {
    userFrontend->finish(machineDevices);
}

}  // namespace host
