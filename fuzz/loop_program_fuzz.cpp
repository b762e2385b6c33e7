// The whole program on a loop whose frames come from the fuzzer: start-up,
// the main loop and every service the loop can ask for (uploads, downloads,
// the display log, the printer, loop selection; DOS commands are refused),
// through the chip stand-in. The input is a script of two-byte steps, each a
// frame from the previous device (the low three bits of the first byte and
// the second byte); its bit 0x40 opens or closes the loop behind the PC.
// Each frame is offered once the chip holds none, as a controller sends its
// next frame once the last one came back.
//
// A program that stops taking frames is a finding. When the PC has answered
// nothing for long, the controller gives the loop up as a real one does and
// sends an interface clear, which must then get through.
// At the end of the script the user presses a key, which ends any transfer,
// and the program must come back to its main loop.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/script_link.h"
#include "host/host_options.h"
#include "machine/chip.h"
#include "machine/keyboard.h"
#include "machine/port_bus.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
#include "program/main_loop.h"
#include "tests/support/loop_fixture.h"

namespace {

using wire::Frame;

constexpr std::uint8_t stepRing = 0x40;
constexpr std::uint8_t frameHighBits = 0x07;
constexpr Frame interfaceClear = wire::commandFrame(wire::frames::IFC);

// Idle turns (each many quiet R1 reads) that a waiting frame may sit untaken
// before the controller gives up, and that the program may take to come back
// once a key is pressed or the loop is cleared.
constexpr int patientTurns = 64;
// Idle turns in one main-loop pass after which it is taken to wait on the
// loop; a pass of the main loop itself takes at most one.
constexpr int waitingTurns = 4;
// R1 reads in a row with nothing moved that make one idle turn, as the host
// takes its turn after quiet polls.
constexpr int quietReadsPerTurn = 250;
// Main-loop passes after the script, for whatever it started to end: more
// than the display takes to show a full receive queue.
constexpr int closingPasses = 256;

// The machine the program runs on: no card of its own (the chip below takes
// its place on the ports), no DOS commands for the loop, a printer that keeps
// nothing.
testsupport::RecordedMachine& programMachine() {
    static testsupport::RecordedMachine made = [] {
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        options.noCommands = true;
        std::snprintf(options.printer, sizeof options.printer, "/dev/null");
        return testsupport::attachRecordedMachine(options);
    }();
    return made;
}

class ProgramLink : public fuzzsupport::ScriptLink {
  public:
    ProgramLink(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    bool scriptDone() const { return at + 1 >= size; }
    void watch(const machine::Chip& watched) { chip = &watched; }

    // The chip has seen nothing move for many reads.
    void onIdle() {
        if (taken != takenAtLastTurn || sent != sentAtLastTurn) {
            takenAtLastTurn = taken;
            sentAtLastTurn = sent;
            idleTurns = 0;
        } else {
            ++idleTurns;
        }
        const bool controllerWaits = hasWaiting() || !scriptDone();
        if (controllerWaits && idleTurns > patientTurns) {
            if (hasWaiting() && nextWaiting() == interfaceClear) {
                fuzzsupport::finding("an interface clear is not taken from the loop");
            }
            // The controller's frame never came back: it clears the loop.
            idleTurns = 0;
            offerFirst(interfaceClear);
        }
        // A pass that runs through many idle turns is a transfer or a
        // service waiting for the loop; with the script done, the user gives
        // up with a key, as the message says.
        if (!hasWaiting() && scriptDone() && ++passTurns > waitingTurns) {
            if (!keyPressed) {
                keyPressed = true;
                passTurns = 0;
                programMachine().host->keyboard().press(
                    machine::HostKey{machine::HostKey::character, 'x'});
            } else if (passTurns > patientTurns) {
                fuzzsupport::finding("a key does not end the transfer");
            }
        }
    }

    // The program starts a main-loop pass.
    void startPass() {
        passTurns = 0;
        keyPressed = false;
    }

  protected:
    // A controller sends its next frame once the last one came back, that is
    // once the chip holds nothing.
    void refill() override {
        if (scriptDone() || chip == nullptr || chip->holdsFrame()) {
            return;
        }
        const std::uint8_t control = data[at];
        const std::uint8_t byte = data[at + 1];
        at += 2;
        if ((control & stepRing) != 0) {
            closed = !closed;
        }
        offer(static_cast<Frame>((control & frameHighBits) << 8 | byte));
    }

  private:
    void offerFirst(Frame frame);

    const std::uint8_t* data;
    std::size_t size;
    const machine::Chip* chip = nullptr;
    std::size_t at = 0;
    long takenAtLastTurn = 0;
    long sentAtLastTurn = 0;
    int idleTurns = 0;
    int passTurns = 0;
    bool keyPressed = false;
};

void ProgramLink::offerFirst(Frame frame) {
    // The clear overtakes the frames the controller no longer waits for.
    while (hasWaiting()) {
        Frame dropped = 0;
        ScriptLink::receive(dropped);
    }
    offer(frame);
}

// The card's ports, watched as the host watches them: after many quiet R1
// reads the link has its idle turn.
class WatchedPorts : public platform::PortSpace {
  public:
    WatchedPorts(machine::PortBus& ports, const machine::Chip& watched, ProgramLink& idleLink)
        : bus(ports), chip(watched), link(idleLink) {}

    std::uint8_t in(platform::PortAddress address) override {
        const std::uint8_t value = bus.in(address);
        const int quiet = chip.quietReads();
        if (quiet < quietMark) {
            quietMark = quiet;
        }
        if (quiet - quietMark >= quietReadsPerTurn) {
            quietMark = quiet;
            link.onIdle();
        }
        return value;
    }
    void out(platform::PortAddress address, std::uint8_t value) override {
        bus.out(address, value);
    }
    std::uint8_t readMemory(std::uint32_t address) override { return bus.readMemory(address); }

  private:
    machine::PortBus& bus;
    const machine::Chip& chip;
    ProgramLink& link;
    int quietMark = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::RecordedMachine& machine = programMachine();
    const fuzzsupport::Input input;
    fuzzsupport::clearWorkingDirectory();
    machine.output->clear();
    machine.host->keyboard().reset();
    platform::HostAttachment hostAttachment(*machine.host);

    ProgramLink link(data, size);
    machine::Chip chip(link);
    link.watch(chip);
    machine::PortBus bus(&chip, machine::BusLayout{});
    WatchedPorts watched(bus, chip, link);
    platform::PortAttachment ports(watched);

    const char* const argv[] = {"talvor"};
    try {
        program::startProgram(1, argv);
        while (!link.scriptDone() || link.hasWaiting()) {
            link.startPass();
            if (!program::mainLoopPass()) {
                fuzzsupport::finding("the loop ended the program");
            }
        }
        for (int i = 0; i < closingPasses; ++i) {
            link.startPass();
            program::mainLoopPass();
        }
    } catch (const platform::ProgramExit&) {
        fuzzsupport::finding("the program ended");
    } catch (const platform::InputEnded&) {
        fuzzsupport::finding("the program waited for a key");
    }
    program::finishProgram();
    return 0;
}
