#include "console/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_driver.h"
#include "program/main_loop.h"
#include "tests/console/terminal_capture.h"
#include "tests/support/case_names.h"

namespace {

using testsupport::PrintTo;

// The help text as the console output carries it: every line feed after a
// carriage return.
const std::string editingTitle = "Editing keys which work as they are marked:\r\n";

// Differs from the terminal block only in its second row, where the keys are named -char, +char
// and -line instead of Delete char, Insert char and Delete line.
const std::string pcMiniKeys =
    "    Left-arrow,  Right-arrow,   Up-arrow,  Down-arrow,  Home,  Home down,\r\n"
    "    -char,       +char,         Tab,       Shift-Tab,   -line\r\n\r\n"
    "Other editing  keys:\r\n"
    "    PREV: Beginning of line     NEXT: End of line\r\n"
    "    SELECT: ORVIX CMDS\r\n\r\n";

const std::string pcTermKeys =
    "    Left-arrow,  Right-arrow,   Up-arrow,  Down-arrow,  Home,  Home down,\r\n"
    "    Delete char, Insert char,   Tab,       Shift-Tab,   Delete line\r\n\r\n"
    "Other editing  keys:\r\n"
    "    PREV: Beginning of line     NEXT: End of line\r\n"
    "    SELECT: ORVIX CMDS\r\n\r\n";

// Ends with an empty line like the other two key blocks, so that functionKeys can follow any of
// them unchanged.
const std::string pcIbmKeys =
    "    Left-arrow,  Right-arrow,   Up-arrow,  Down-arrow,\r\n"
    "    Del,         Ins,           Tab,       Back-Tab\r\n\r\n"
    "Other editing  keys:\r\n"
    "    Home: Beginning of line     End: End of line\r\n"
    "    PgUp: To top                PgDn: To bottom\r\n"
    "    Ctrl-right-arrow: Delete to end of line\r\n\r\n";

// Common to all variants. It ends with a single line break, so the F9 and F10 line joins the list
// directly.
const std::string functionKeys =
    "For \"ATTN\" on the ORVIX: press Esc twice.\r\n\r\n"
    "Function keys:\r\n"
    "    F1: Upload file to PC           F2: Download file to ORVIX\r\n"
    "    F3: Initialize ORVIX            F4: Help (this message)\r\n"
    "    F5: Toggle printer mode         F6: DIR (on PC)\r\n"
    "    F7: DOS Commands (on PC)        F8: Exit\r\n";

const std::string biosOnlyKeys = "    F9: ORVIX CMDS                 F10: ORVIX SST\r\n";

// One machine setup and the complete text expected from it. With biosConsole false the test
// installs no console itself.
struct HelpCase {
    const char* name;
    host::MachineKind machine;
    bool biosConsole;
    int terminalFlag;
    std::string text;
};

class Help : public testsupport::TerminalCapture, public testing::WithParamInterface<HelpCase> {};

TEST_P(Help, ShowsTheVariantOfThisKeyboard) {
    const HelpCase& c = GetParam();
    build(c.machine, c.terminalFlag);
    // The install comes after build, since it has to act on the machine this case has just made.
    if (c.biosConsole) {
        console::installBiosConsole();
    }
    console::showHelp();
    EXPECT_EQ(output(), c.text);
}

// The last case sets both the flag and the BIOS console. The flag wins, so its text has the
// terminal keys and lacks the F9 and F10 line that the case before it ends with.
INSTANTIATE_TEST_SUITE_P(
    Variants, Help,
    testing::Values(HelpCase{.name = "Mini",
                             .machine = host::MachineKind::pcMini,
                             .biosConsole = false,
                             .terminalFlag = 0,
                             .text = editingTitle + pcMiniKeys + functionKeys},
                    HelpCase{.name = "Terminal",
                             .machine = host::MachineKind::pcTerm,
                             .biosConsole = false,
                             .terminalFlag = 1,
                             .text = editingTitle + pcTermKeys + functionKeys},
                    HelpCase{.name = "Bios",
                             .machine = host::MachineKind::pcIbm,
                             .biosConsole = true,
                             .terminalFlag = 0,
                             .text = editingTitle + pcIbmKeys + functionKeys + biosOnlyKeys},
                    HelpCase{.name = "TerminalFlagWinsOverTheBiosConsole",
                             .machine = host::MachineKind::pcIbm,
                             .biosConsole = true,
                             .terminalFlag = 1,
                             .text = editingTitle + pcTermKeys + functionKeys}),
    testsupport::ByName());

TEST_F(Help, SmallMachineStartedWithTheTerminalOptionShowsTheTerminalVariant) {
    build(host::MachineKind::pcMini, 0, host::LoopKind::simulated);
    const char* arguments[] = {"talvor", "-t"};
    program::startProgram(2, arguments);
    ASSERT_FALSE(console::biosConsoleInstalled());
    clearOutput();
    console::showHelp();
    EXPECT_EQ(output(), editingTitle + pcTermKeys + functionKeys);
}

TEST_F(Help, OnlyTheBiosVariantListsF9AndF10) {
    for (host::MachineKind kind :
         {host::MachineKind::pcMini, host::MachineKind::pcTerm, host::MachineKind::pcIbm}) {
        const bool bios = kind == host::MachineKind::pcIbm;
        // The flag is 1 for the terminal machine alone, which gives each of the three machines its
        // own variant.
        build(kind, kind == host::MachineKind::pcTerm ? 1 : 0);
        if (bios) {
            console::installBiosConsole();
        }
        console::showHelp();
        // The search includes the colon and the result must equal bios, so this fails both when
        // the line is missing on the BIOS keyboard and when it appears on another.
        EXPECT_EQ(output().find("F9:") != std::string::npos, bios);
        EXPECT_EQ(output().find("F10:") != std::string::npos, bios);
    }
}

}  // namespace
