// Directory listing, DOS shell and leaving the program, from the function
// keys. Both DOS functions run the command interpreter found at start-up.
#include "services/dos_functions.h"

#include <cctype>
#include <cstdio>

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "console/terminal_display.h"
#include "core/program_state.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"

namespace services {

namespace {

constexpr int directoryWordSize = 51;  // "%50s" and its terminator
constexpr char listCommand[] = "/cdir ";
// The sizeof counts listCommand's own terminator, so one is taken off; directoryWordSize already
// has room for the terminator of the joined tail: 7 - 1 + 51 = 57 bytes.
constexpr int listTailSize = sizeof listCommand - 1 + directoryWordSize;

void reportNotLoaded() {
    console::driver->message(1, "ERROR: Couldn't load %s", core::identity.comspecPath);
}

// False, with the error shown, when the interpreter could not be started.
bool runInterpreter(const char* tail) {
    // Only -1 counts as a failed start. A command that runs and ends with another nonzero code
    // shows no error here.
    if (platform::runProgram(core::identity.comspecPath, tail) == -1) {
        reportNotLoaded();
        return false;
    }
    return true;
}

void runBiosShell() {
    console::clearScreen();
    console::driver->message(1, "Type exit to return to TALVOR");
    console::setNormalCursor();
    platform::writeChar('\n');
    if (!runInterpreter("")) {
        return;
    }
    console::checkVideoMode();
    platform::writeChar('\n');
    console::showKeyboardActive();
}

void runTerminalShell() {
    console::driver->message(1, "Type exit to return to TALVOR");
    console::setPlainSoftKeys();
    // The result is kept, not passed through runInterpreter, so that the program's soft keys are
    // back before either outcome is shown.
    const bool started = platform::runProgram(core::identity.comspecPath, "") != -1;
    console::setProgramSoftKeys();
    if (!started) {
        reportNotLoaded();
    } else {
        console::showKeyboardActive();
    }
}

}  // namespace

void listDirectory() {
    char directory[directoryWordSize] = "";
    console::driver->prompt("Which directory? ", "%50s", directory);
    char tail[listTailSize];
    // The answer "SRC" gives the tail "/cdir SRC". An empty answer gives "/cdir ", which still
    // reads as DIR because a blank follows the word.
    std::snprintf(tail, sizeof tail, "%s%s", listCommand, directory);
    runInterpreter(tail);
}

void runDosShell() {
    if (console::biosConsoleInstalled()) {
        runBiosShell();
    } else {
        runTerminalShell();
    }
}

void confirmExit() {
    if (loop::port.loopActive == 0) {
        // Nothing is thrown here: the flag is set and control returns to the caller.
        core::state.exitFlag = 1;
        return;
    }
    // Starting from 0 makes a prompt that stores nothing count as a no.
    char answer = 0;
    console::driver->prompt("SIRAL is active. Do you really want to exit? (y/n) ", "%c", &answer);
    // The cast keeps a negative char out of toupper, whose behaviour is undefined for such values
    // other than EOF.
    if (std::toupper(static_cast<unsigned char>(answer)) == 'Y') {
        core::state.exitFlag = 1;
    } else {
        console::showKeyboardActive();
    }
}

}  // namespace services
