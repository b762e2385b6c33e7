// The help screen: the editing keys that reach the handheld and the PC
// function keys, named by the keys of this machine's keyboard.
#include "console/help.h"

#include "console/console_driver.h"
#include "core/program_state.h"
#include "platform/dos_console.h"

namespace console {

namespace {

// The flag changes only the second row, where the same keys carry other names: "Delete char"
// becomes "-char" when it is false.
void showTerminalEditingKeys(bool terminalKind) {
    platform::writeText(
        "    Left-arrow,  Right-arrow,   Up-arrow,  Down-arrow,  Home,  Home down,\n");
    platform::writeText(
        terminalKind ? "    Delete char, Insert char,   Tab,       Shift-Tab,   Delete line\n\n"
                     : "    -char,       +char,         Tab,       Shift-Tab,   -line\n\n");
    platform::writeText("Other editing  keys:\n");
    platform::writeText("    PREV: Beginning of line     NEXT: End of line\n");
    platform::writeText("    SELECT: ORVIX CMDS\n\n");
}

// These names have to agree with the BIOS key table in keyboard.cpp: PgUp sends ESC h there, and
// Ctrl-right-arrow sends ESC K.
void showBiosEditingKeys() {
    platform::writeText("    Left-arrow,  Right-arrow,   Up-arrow,  Down-arrow,\n");
    platform::writeText("    Del,         Ins,           Tab,       Back-Tab\n\n");
    platform::writeText("Other editing  keys:\n");
    platform::writeText("    Home: Beginning of line     End: End of line\n");
    platform::writeText("    PgUp: To top                PgDn: To bottom\n");
    platform::writeText("    Ctrl-right-arrow: Delete to end of line\n\n");
}

}  // namespace

// Writes from the current cursor position, so a caller that wants a blank screen clears it first,
// as both key handlers do. A set terminal flag decides the wording before the installed driver is
// looked at; with the flag at 0 and the terminal console installed, the list with "-char" appears.
void showHelp() {
    const bool terminalKind = core::settings.terminalFlag != 0;
    const bool bios = !terminalKind && biosConsoleInstalled();
    platform::writeText("Editing keys which work as they are marked:\n");
    if (bios) {
        showBiosEditingKeys();
    } else {
        showTerminalEditingKeys(terminalKind);
    }
    // True for both consoles: two Esc presses put two ESC bytes into the send queue, as plain
    // characters from the BIOS keyboard and as one key code from the terminal.
    platform::writeText("For \"ATTN\" on the ORVIX: press Esc twice.\n\n");
    platform::writeText("Function keys:\n");
    platform::writeText("    F1: Upload file to PC           F2: Download file to ORVIX\n");
    platform::writeText("    F3: Initialize ORVIX            F4: Help (this message)\n");
    platform::writeText("    F5: Toggle printer mode         F6: DIR (on PC)\n");
    platform::writeText("    F7: DOS Commands (on PC)        F8: Exit\n");
    // F9 and F10 are bound only in the BIOS key table; the terminal's soft keys end with the
    // eighth.
    if (bios) {
        platform::writeText("    F9: ORVIX CMDS                 F10: ORVIX SST\n");
    }
}

}  // namespace console
