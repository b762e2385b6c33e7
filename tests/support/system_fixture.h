// The whole program for end-to-end tests: the machine with the simulated
// loop and its handheld, a headless front end and an idle wait that never
// sleeps, started in a fresh directory of its own and run pass by pass.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "handheld/controller.h"
#include "host/machine.h"
#include "machine/keyboard.h"
#include "tests/support/handheld_script.h"
#include "tests/support/temp_directory.h"

namespace testsupport {

// Frames in a readable form: mnemonics, and each run of data frames as one
// quoted text ("CMD LAD 1, 'dir\r\n', CMD UNL").
std::string describe(const wire::Frame* frames, int count);
std::string describe(const std::vector<wire::Frame>& frames);

// A file of the handheld's store as it travels, header and blocks; "" when
// there is none.
std::string storedFile(const handheld::FileStore& store, const char* name);
// The lines of a handheld TEXT file, up to its end mark.
std::vector<std::string> textLines(const std::string& file);

// The bits of the status byte the PC answers to a peer's SST.
namespace pcStatus {
constexpr int linkMode = 0x07;  // the service under way, 0 when idle and local
constexpr int printer = 0x08;
constexpr int logging = 0x10;
constexpr int serviceRequest = 0x40;
}  // namespace pcStatus

class System {
  public:
    // Budgets count the machine's idle turns: each is one turn of the
    // simulated handheld, whatever the program did between them.
    static constexpr long defaultTurns = 4000;

    // Starts the program with its own `arguments` (without argv[0]). The
    // printer is a file in the directory unless `options` name one.
    explicit System(std::vector<std::string> arguments = {}, host::HostOptions options = {});
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Runs main-loop passes until `done` holds. A test failure naming
    // `what`, and false, when `maxTurns` idle turns have gone by, the
    // program ends first or one pass is stuck.
    bool runUntil(const std::function<bool()>& done, const std::string& what,
                  long maxTurns = defaultTurns);
    // The handheld has set the loop up and has nothing left to do.
    bool runUntilSetUp();
    bool runUntilHandheldIdle();
    // The status byte the PC answers when the handheld asks it as a peer
    // would (TAD 1, SST, UNT); -1 when none came.
    int askStatus();
    // Asks for the status until its `mask` bits are `value`; a test failure
    // naming `what`, and false, when `maxTurns` idle turns have gone by.
    bool runUntilStatus(int mask, int value, const std::string& what, long maxTurns = defaultTurns);
    // Passes until `count` idle turns have gone by; false when the program
    // ended or a pass was stuck.
    bool runTurns(long count);
    // The exit flag is not set.
    bool running() const;

    // Keys pressed on the host: characters ("\r" is Enter), or a special key.
    void type(const std::string& characters);
    void press(machine::HostKey::Kind key);

    // The active screen: one row without its trailing blanks, all rows
    // joined by '\n', and whether a row holds `text`.
    std::string row(int index) const;
    std::string screen() const;
    bool shows(const std::string& text) const;
    // The status line's text about the loop, as the user sees it.
    std::string loopStatus() const;

    host::Machine& machine() { return *host; }
    handheld::Controller& handheld() { return *host->simulatedHandheld(); }
    // Display text and frames from the handheld, and its logs.
    HandheldScript& script() { return *handheldScript; }
    // The program's current directory, removed at the end.
    const std::filesystem::path& directory() const { return workDirectory.path; }

  private:
    class BoundedFrontend;

    // One main-loop pass; false when the program ended or, with a test
    // failure naming `what`, when the pass was stuck.
    bool pass(const std::string& what);
    std::uint8_t character(int rowIndex, int column) const;

    // Made before the machine and removed after it.
    TempDirectory workDirectory;
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
    BoundedFrontend* frontend = nullptr;  // owned by the machine
    std::unique_ptr<HandheldScript> handheldScript;
};

}  // namespace testsupport
