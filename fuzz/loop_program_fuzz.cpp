// The whole program on a loop whose frames come from the fuzzer: start-up,
// the main loop and every service the loop can ask for (uploads, downloads,
// the display log, the printer, loop selection; DOS commands are refused),
// through the chip stand-in. The input is a script of two-byte steps, each a
// frame from the previous device (the low three bits of the first byte and
// the second byte); its bit 0x40 opens or closes the loop behind the PC.
// Frames are offered as the chip takes them.
//
// A program that stops taking frames is a finding. When frames wait but the
// program has polled idly for long, the controller gives the loop up as a
// real one does and sends an interface clear, which must then get through.
// At the end of the script the user presses a key, which ends any transfer,
// and the program must come back to its main loop.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/script_link.h"
#include "host/host_options.h"
#include "machine/chip.h"
#include "machine/keyboard.h"
#include "machine/port_bus.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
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

class ProgramLink : public fuzzsupport::ScriptLink, public machine::IdleHandler {
  public:
    ProgramLink(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    bool scriptDone() const { return at + 1 >= size; }

    // The chip has seen nothing move for many reads.
    void onIdle() override {
        if (taken != takenAtLastTurn) {
            takenAtLastTurn = taken;
            idleTurns = 0;
            return;
        }
        ++idleTurns;
        if (hasWaiting() && nextWaiting() == interfaceClear && idleTurns > patientTurns) {
            fuzzsupport::finding("an interface clear is not taken from the loop");
        }
        if (hasWaiting() && nextWaiting() != interfaceClear && idleTurns > patientTurns) {
            // The controller's frame never came back: it clears the loop.
            cleared = true;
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

    bool cleared = false;

  protected:
    void refill() override {
        if (scriptDone()) {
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
    std::size_t at = 0;
    long takenAtLastTurn = 0;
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

void clearWorkingDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::filesystem::remove_all(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::RecordedMachine& machine = programMachine();
    const fuzzsupport::Input input;
    clearWorkingDirectory();
    machine.output->clear();
    machine.host->keyboard().reset();
    platform::HostAttachment hostAttachment(*machine.host);

    ProgramLink link(data, size);
    machine::Chip chip(link);
    chip.setIdleHandler(&link);
    machine::PortBus bus(&chip, machine::BusLayout{});
    platform::PortAttachment ports(bus);

    const char* const argv[] = {"talvor"};
    try {
        core::startProgram(1, argv);
        while (!link.scriptDone() || link.hasWaiting()) {
            link.startPass();
            if (!core::mainLoopPass()) {
                fuzzsupport::finding("the loop ended the program");
            }
        }
        for (int i = 0; i < closingPasses; ++i) {
            link.startPass();
            core::mainLoopPass();
        }
    } catch (const platform::ProgramExit&) {
        fuzzsupport::finding("the program ended");
    } catch (const platform::InputEnded&) {
        fuzzsupport::finding("the program waited for a key");
    }
    core::finishProgram();
    return 0;
}
