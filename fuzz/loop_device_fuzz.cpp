// The PC as a loop device, fed arbitrary frames through the chip stand-in.
// The input is a script of two-byte steps: the low three bits of the first
// byte and the second byte are a frame from the previous device; the other
// bits of the first byte say what the program does around it. A loop that
// stops taking frames is a finding, as a crash is: each frame must be taken
// within a bounded number of polls, an interface clear even while the
// program takes nothing from the receive queue, and no frame may stay held
// unanswered once the program takes its bytes again.
#include <cstddef>
#include <cstdint>

#include "console/console_driver.h"
#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/script_link.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "machine/chip.h"
#include "machine/port_bus.h"
#include "program/main_loop.h"
#include "wire/frame.h"

namespace {

using wire::Frame;

// What the program does before a step's frame, from the first byte's high bits.
constexpr std::uint8_t stepTransfer = 0x08;  // a transfer runs: polls without taking bytes
constexpr std::uint8_t stepOutput = 0x10;    // the step's byte goes into the send queue
constexpr std::uint8_t stepRequest = 0x20;   // the program asks for service
constexpr std::uint8_t stepRing = 0x40;      // the loop closes: data sent comes back, or no more
constexpr std::uint8_t stepNoFrame = 0x80;   // the step brings no frame
constexpr std::uint8_t frameHighBits = 0x07;

// Far more polls than any frame needs to be taken or answered.
constexpr int pollsPerFrame = 256;

constexpr Frame interfaceClear = wire::commandFrame(wire::frames::IFC);

// The program's side: a transfer polls the loop and leaves the receive queue
// alone; the main loop takes a byte from it on every pass, as the display
// does. An abort in a transfer is recovered by the main loop's next pass.
bool transferRunning = false;
bool abortPending = false;
core::AbortCode pendingAbort = core::abortTransfer;

void programPoll() {
    if (abortPending) {
        abortPending = false;
        core::abortToMainLoop(pendingAbort);
    }
    loop::port.serviceRequest = loop::sendQueue.isEmpty() ? 0 : 1;
    std::uint8_t byte = 0;
    loop::receiveQueue.get(byte);
}

console::ConsoleDriver programConsole;

void pollOnce() {
    if (!transferRunning) {
        program::mainLoopPass();
        return;
    }
    try {
        loop::servicePoll();
    } catch (const core::Abort& abort) {
        abortPending = true;
        pendingAbort = abort.code;
        program::mainLoopPass();
    }
}

// Polls until the link has no frame waiting; false when it still has one.
bool pollUntilTaken(const fuzzsupport::ScriptLink& link) {
    for (int i = 0; i < pollsPerFrame && link.hasWaiting(); ++i) {
        pollOnce();
    }
    return !link.hasWaiting();
}

void drainReceiveQueue() {
    std::uint8_t byte = 0;
    while (loop::receiveQueue.get(byte)) {
    }
}

// Offers the next frame from the previous device; it must be taken within a
// bounded number of polls. A controller sends its next frame only once the
// last one came back, that is once the chip holds nothing: a transfer takes
// what arrived, and the main loop gets passes to show it. The exception is
// the controller that gives a held frame up: it sends an interface clear at
// once, which must get through.
void offer(const machine::Chip& chip, fuzzsupport::ScriptLink& link, Frame frame) {
    if (frame != interfaceClear && chip.holdsFrame()) {
        if (transferRunning) {
            drainReceiveQueue();
        }
        for (int i = 0; i < pollsPerFrame && chip.holdsFrame(); ++i) {
            pollOnce();
        }
        if (chip.holdsFrame()) {
            fuzzsupport::finding("a received frame stays held and unanswered");
        }
    }
    link.offer(frame);
    if (!pollUntilTaken(link)) {
        fuzzsupport::finding(frame == interfaceClear
                                 ? "an interface clear is not taken from the loop"
                                 : "the loop no longer takes frames");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    programConsole = *console::driver;
    programConsole.poll = programPoll;
    console::driver = &programConsole;
    transferRunning = false;
    abortPending = false;

    fuzzsupport::ScriptLink link;
    machine::Chip chip(link);
    machine::PortBus bus(&chip, machine::BusLayout{});
    platform::PortAttachment attachment(bus);
    loop::startChip();
    if (loop::cardPresent() == 0) {
        fuzzsupport::finding("the card is not found");
    }
    loop::releaseChip();

    long identifyOffered = 0;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const std::uint8_t control = data[at];
        const std::uint8_t byte = data[at + 1];
        transferRunning = (control & stepTransfer) != 0;
        if ((control & stepOutput) != 0) {
            loop::sendQueue.put(byte);
        }
        if ((control & stepRequest) != 0) {
            loop::port.serviceRequest = 1;
        }
        if ((control & stepRing) != 0) {
            link.closed = !link.closed;
        }
        if ((control & stepNoFrame) == 0) {
            const auto frame = static_cast<Frame>((control & frameHighBits) << 8 | byte);
            identifyOffered += wire::isIdentify(frame) ? 1 : 0;
            offer(chip, link, frame);
        } else if (!pollUntilTaken(link)) {
            fuzzsupport::finding("the loop no longer takes frames");
        }
        if (link.identifySent != identifyOffered) {
            fuzzsupport::finding("an identify frame was not passed on");
        }
    }

    // However the script left it, an interface clear gets through while a
    // transfer takes nothing, and once bytes are taken again no frame stays
    // held.
    transferRunning = true;
    link.closed = false;
    offer(chip, link, interfaceClear);
    transferRunning = false;
    for (int i = 0; i < pollsPerFrame; ++i) {
        pollOnce();
    }
    if (chip.holdsFrame()) {
        fuzzsupport::finding("a received frame stays held and unanswered");
    }
    return 0;
}
