#include "services/remote_services.h"

#include <cstring>

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "console/terminal_display.h"
#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/loop_device.h"
#include "platform/dos_console.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "transfer/command_typing.h"
#include "transfer/upload.h"

namespace services {

namespace {

constexpr char interpreterWord[] = "COMSPEC";
constexpr char printerDevice[] = "prn:";

// Closing and marking the handle go together, so a second call does nothing.
void closePrinter() {
    if (core::state.printer != platform::noFile) {
        platform::closeFile(core::state.printer);
        core::state.printer = platform::noFile;
    }
}

void upperCase(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

}  // namespace

void runHostCommand() {
    char line[transfer::lineBufferSize];
    transfer::receiveLine(line);
    upperCase(line);
    // The program is named up to the first space; the rest, spaces and all,
    // is its tail.
    char* tail = std::strchr(line, ' ');
    if (tail != nullptr) {
        *tail++ = '\0';
    } else {
        tail = line + std::strlen(line);
    }
    const char* program =
        std::strcmp(line, interpreterWord) == 0 ? core::identity.comspecPath : line;
    console::driver->message(0, "Executing: %s %s", program, tail);
    const bool bios = console::biosConsoleInstalled();
    if (bios) {
        console::setNormalCursor();
    } else {
        platform::writeText("\x1b*dQ");
    }
    if (platform::runProgramForLoop(program, tail) == -1) {
        console::driver->message(1, "ERROR: Command FAILED: %s %s", program, tail);
    } else if (bios) {
        console::checkVideoMode();
    } else {
        console::setProgramSoftKeys();
    }
    console::showKeyboardActive();
    core::linkServiceDone(loop::device.remote != 0);
}

void selectLoop() {
    char line[transfer::lineBufferSize];
    transfer::receiveLine(line);
    const char* suffix = nullptr;
    switch (line[0]) {
        case '1':
            suffix = "";
            break;
        case '2':
            suffix = ":2";
            break;
        case '3':
            suffix = ":3";
            break;
        default:
            break;
    }
    if (suffix != nullptr) {
        std::strcpy(core::settings.loopSuffix, suffix);
    }
    core::linkServiceDone(loop::device.remote != 0);
}

void openDisplayLog() {
    if (core::state.openFile != platform::noFile) {
        platform::closeFile(core::state.openFile);
        core::state.openFile = platform::noFile;
    }
    char name[transfer::lineBufferSize];
    transfer::receiveLine(name);
    // The name given with -f has its host meaning; one from the loop stays
    // in the working directory.
    const platform::NameScope scope = core::state.logNameFromUser
                                          ? platform::NameScope::host
                                          : platform::NameScope::workingDirectory;
    core::state.logNameFromUser = 0;
    // An empty name only ends logging, whatever the host makes of it.
    if (name[0] != '\0') {
        core::state.openFile = platform::createFile(name, scope);
    }
    if (core::state.openFile != platform::noFile) {
        console::driver->message(0, "Display characters being logged to file %s", name);
        core::state.logState = core::logActive;
    } else {
        if (name[0] == '\0') {
            console::showKeyboardActive();
        } else {
            console::driver->message(1, "ERROR: Couldn't write file %s", name);
        }
        core::state.logState = core::logOff;
    }
    core::linkServiceDone(loop::device.remote != 0);
}

void logDisplayByte(std::uint8_t byte) {
    transfer::writeOrAbort(&byte, 1, 0);
}

void printDisplayByte(std::uint8_t byte) {
    // One failed byte ends printer mode; the handle is noFile afterwards and the next
    // togglePrinter opens the device afresh.
    if (platform::writeFile(core::state.printer, &byte, 1) != 1) {
        console::driver->message(1, "ERROR: Couldn't access printer");
        closePrinter();
    }
}

void togglePrinter() {
    if (core::state.printer != platform::noFile) {
        printerOff();
        return;
    }
    core::state.printer = platform::createFile(printerDevice);
    if (core::state.printer != platform::noFile) {
        console::driver->message(1, "All characters will go to the printer until F5 is pressed");
    } else {
        console::showKeyboardActive();
    }
}

void printerOff() {
    closePrinter();
    console::showKeyboardActive();
}

}  // namespace services
