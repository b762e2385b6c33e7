// A whole session on the built-in loop: the program and the simulated
// handheld, with the input typed into the handheld as lines of its commands
// (copies to and from the PC, the PC's services, its own files and the loop).
// DOS commands from the loop are refused and the printer keeps nothing. A
// pass that waits for long is a transfer or service waiting on the handheld:
// the PC's user presses a key, which must end it. The program never ends on
// its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "fuzz/fuzz_world.h"
#include "handheld/controller.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "machine/keyboard.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"

namespace {

// Key looks in one pass after which the user gives up with a key, and after
// which that key must have ended the pass. A transfer looks at the keys once
// in 200 waits.
constexpr int patientLooks = 2000;
// Idle turns the session gets to set the loop up, for each line, and to
// settle at the end.
constexpr long setUpTurns = 2000;
constexpr long lineTurns = 400;
constexpr int maxLines = 8;
constexpr std::size_t maxLineLength = 60;

class PatientFrontend : public frontend::HeadlessFrontend {
  public:
    PatientFrontend() : HeadlessFrontend(false) {}
    void startPass() {
        looks = 0;
        keyPressed = false;
    }
    void pollInput(machine::Devices& devices) override {
        if (++looks > patientLooks) {
            if (keyPressed) {
                fuzzsupport::finding("a key does not end the transfer");
            }
            keyPressed = true;
            looks = 0;
            devices.keyboard.press(machine::HostKey{machine::HostKey::character, 'x'});
        }
        HeadlessFrontend::pollInput(devices);
    }

  private:
    int looks = 0;
    bool keyPressed = false;
};

class Session {
  public:
    Session() {
        host::HostOptions options;
        options.loop = host::LoopKind::simulated;
        options.time = host::Time::stepped;
        options.noCommands = true;
        std::snprintf(options.printer, sizeof options.printer, "/dev/null");
        auto made = std::make_unique<PatientFrontend>();
        frontend = made.get();
        machine = std::make_unique<host::Machine>(options, std::move(made));
        attachment = std::make_unique<platform::HostAttachment>(*machine);
        program::loadProgramState();
        const char* const argv[] = {"talvor"};
        program::startProgram(1, argv);
    }

    // Runs passes for `turns` idle turns, or until `done` holds.
    template <typename Done>
    void run(long turns, Done done) {
        const long last = machine->idle().turns() + turns;
        while (machine->idle().turns() < last && !done()) {
            frontend->startPass();
            if (!program::mainLoopPass()) {
                fuzzsupport::finding("the loop ended the program");
            }
        }
    }

    handheld::Controller& handheld() { return *machine->simulatedHandheld(); }

  private:
    PatientFrontend* frontend = nullptr;
    std::unique_ptr<host::Machine> machine;
    std::unique_ptr<platform::HostAttachment> attachment;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    fuzzsupport::clearWorkingDirectory();
    try {
        Session session;
        session.run(setUpTurns, [&] { return session.handheld().setUpComplete(); });
        std::string line;
        int lines = 0;
        for (std::size_t i = 0; i <= size && lines < maxLines; ++i) {
            if (i < size && data[i] != '\n' && data[i] != '\0' && line.size() < maxLineLength) {
                line.push_back(static_cast<char>(data[i]));
                continue;
            }
            session.handheld().typeLine(line.c_str());
            session.run(lineTurns, [&] { return !session.handheld().busy(); });
            line.clear();
            ++lines;
        }
        session.run(lineTurns, [&] { return !session.handheld().busy(); });
        program::finishProgram();
    } catch (const platform::ProgramExit&) {
        fuzzsupport::finding("the program ended");
    } catch (const platform::InputEnded&) {
        fuzzsupport::finding("the program waited for a key");
    }
    return 0;
}
