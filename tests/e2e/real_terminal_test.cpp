// The program in a real terminal: its screen, keys, signals and the terminal
// it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/real_terminal.h"
#include "tests/support/case_names.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;

TEST_F(RealTerminal, BiosMachineFromBannerToBye) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(tmux.waitForRow(0, "TALVOR (on PCIBM) Ver. 1.1"));
    const std::vector<std::string> rows = tmux.screen();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "Press the F4 key for help. Press the F8 key to exit.");
    EXPECT_NE(tmux.screenText().find("F4 help  F8 exit"), std::string::npos) << "status line";

    // The simulated handheld echoes what is typed, after its prompt.
    ASSERT_TRUE(tmux.waitForText(">"));
    tmux.text("hello");
    ASSERT_TRUE(tmux.waitForText(">hello"));

    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, "Editing keys which work as they are marked:"));
    EXPECT_TRUE(tmux.waitForText("    F9: ORVIX CMDS                 F10: ORVIX SST"));

    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForRow(0, "SIRAL is active. Do you really want to exit? (y/n)"));
    tmux.keys("y Enter");
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), "0");
    EXPECT_TRUE(tmux.waitForText("Bye")) << "the last screen stays";
}

TEST_F(RealTerminal, TerminalMachineShowsAndUsesItsSoftKeys) {
    ASSERT_TRUE(start("--machine=pcterm"));
    ASSERT_TRUE(tmux.waitForRow(0, "TALVOR (on PCTERM) Ver. 1.1"));
    ASSERT_TRUE(tmux.waitForText(" Upload   Download   Setup      Help"));
    EXPECT_TRUE(tmux.waitForText("ORVIX               Toggle     DIR     Commands"));
    ASSERT_TRUE(tmux.waitForText(">"));

    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, "Editing keys which work as they are marked:"));
    EXPECT_TRUE(tmux.waitForText("    PREV: Beginning of line     NEXT: End of line"));

    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForText("SIRAL is active. Do you really want to exit? (y/n)"));
    tmux.keys("y Enter");
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), "0");
    EXPECT_TRUE(tmux.waitForText("Bye"));
}

// The DOS shell has the real terminal; leaving it gives the screen back.
TEST_F(RealTerminal, DosShellGetsTheTerminalAndGivesItBack) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(tmux.waitForText(">"));
    tmux.keys("F7");
    ASSERT_TRUE(tmux.waitForRow(0, "Type exit to return to TALVOR"));
    tmux.text("echo shell-$((6*7))");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForText("shell-42"));
    tmux.text("exit");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForRow(0, "The PCIBM keyboard is active"));
    EXPECT_TRUE(tmux.waitForText("F4 help  F8 exit")) << "the status line is back";
    EXPECT_EQ(tmux.exitStatus(), "") << "the program still runs";
}

// A signal that ends the program gives the terminal back as the exit key
// does: the main screen with keypad modes off and the cursor shown, the last
// screen left on it, and the status 128 plus the signal's number.
struct EndSignalCase {
    const char* name;
    int signal;
};

using testsupport::PrintTo;

class EndSignal : public RealTerminal, public testing::WithParamInterface<EndSignalCase> {};

TEST_P(EndSignal, RestoresTheTerminalAndLeavesTheLastScreen) {
    ASSERT_TRUE(startKeepingItsNumber());
    ASSERT_TRUE(tmux.waitForRow(0, "TALVOR (on PCIBM) Ver. 1.1"));
    ASSERT_TRUE(tmux.waitForText(">"));
    EXPECT_EQ(tmux.modes(), "1 1 1 1\n");
    ASSERT_EQ(kill(programNumber(), GetParam().signal), 0);
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), std::to_string(128 + GetParam().signal));
    EXPECT_EQ(tmux.modes(), "0 0 0 1\n");
    const std::vector<std::string> rows = tmux.screen();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "TALVOR (on PCIBM) Ver. 1.1");
    EXPECT_EQ(rows[2], "Press the F4 key for help. Press the F8 key to exit.");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         testing::Values(EndSignalCase{"Hangup", SIGHUP},
                                         EndSignalCase{"Interrupt", SIGINT},
                                         EndSignalCase{"Quit", SIGQUIT},
                                         EndSignalCase{"Terminate", SIGTERM}),
                         testsupport::ByName{});

// A terminal that cannot be driven is a clear error with the usage status,
// never an invisible program.
struct TerminalTypeCase {
    const char* name;
    const char* environment;  // for env(1)
    const char* said;
};

class TerminalType : public RealTerminal, public testing::WithParamInterface<TerminalTypeCase> {};

TEST_P(TerminalType, ThatCannotBeUsedIsAClearError) {
    ASSERT_TRUE(tmux.start(std::string("env ") + GetParam().environment + " " +
                           shellQuoted(program) + " 2> errors"));
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), "2");
    const std::string errors = tmux.firstLine("errors");
    EXPECT_EQ(errors.rfind(std::string("talvor: ") + GetParam().said, 0), 0u) << errors;
    EXPECT_NE(errors.find("--headless"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType,
                         testing::Values(
                             TerminalTypeCase{
                                 "Unknown", "TERM=talvor-no-such-terminal",
                                 "the terminal type TERM=talvor-no-such-terminal is unknown here"},
                             TerminalTypeCase{"Empty", "TERM=", "TERM is not set"},
                             TerminalTypeCase{"Missing", "-u TERM", "TERM is not set"}),
                         testsupport::ByName{});

// Keys from a pipe while the output is the terminal: the keys are typed and
// the output shows, with a note on standard error that says why; at the end
// of the keys the program ends by itself.
TEST_F(RealTerminal, KeysFromAPipeTypeAndTheOutputShows) {
    ASSERT_TRUE(startKeepingItsNumber("printf 'hello\\n'"));
    ASSERT_TRUE(tmux.waitForText("TALVOR (on PCIBM) Ver. 1.1"));
    ASSERT_TRUE(tmux.waitForText(">hello"));
    EXPECT_EQ(tmux.firstLine("errors"),
              "talvor: standard input is not a terminal: keys come from it, and the program's "
              "output goes to standard output as it is");
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), "0");
}

// A download over TCP from the keyboard: the status line shows how far it
// has come, and its result at the end.
TEST_F(RealTerminal, ADownloadShowsItsPercentageMovingOnTheStatusLine) {
    const auto ports = e2etest::freePorts(2);
    const std::string handheldProgram =
        (fs::path(program).parent_path() / "talvor-handheld").string();
    std::string text;
    while (text.size() < 100'000) {
        text += "a line of the file that goes to the handheld over TCP, line by line\n";
    }
    tmux.writeFile("big.txt", text);
    // The handheld program ends at the end of its input: it gets none, and
    // it lives no longer than the test.
    ASSERT_TRUE(tmux.start("(sleep 60 | timeout 60 " + shellQuoted(handheldProgram) +
                           " --in=" + std::to_string(ports[1]) + " --out=127.0.0.1:" +
                           std::to_string(ports[0]) + " >/dev/null 2>&1 &) && " +
                           shellQuoted(program) + " --loop=tcp --in=" + std::to_string(ports[0]) +
                           " --out=127.0.0.1:" + std::to_string(ports[1])));
    ASSERT_TRUE(tmux.waitForText("loop address 1"));
    tmux.keys("F2");
    ASSERT_TRUE(tmux.waitForText("Download which file to ORVIX?"));
    tmux.text("big.txt");
    tmux.keys("Enter");
    std::set<std::string> percentages;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& row : tmux.screen()) {
            const std::size_t at = row.find("download BIG.TXT: ");
            if (at == std::string::npos) {
                continue;
            }
            done = row.find(" done") != std::string::npos;
            const std::size_t open = row.find('(', at);
            const std::size_t close = row.find("%)", at);
            if (open != std::string::npos && close != std::string::npos && close > open) {
                percentages.insert(row.substr(open + 1, close - open - 1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(done) << tmux.screenText();
    EXPECT_GE(percentages.size(), 3u) << "the percentage moves; seen: " << percentages.size();
    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForText("Do you really want to exit? (y/n)"));
    tmux.keys("y Enter");
    ASSERT_TRUE(tmux.waitForExit());
}

struct TerminalCase {
    const char* machine;
    const char* terminalType;
    bool shapes;  // the terminal type has Ss
};

// Each machine's screen in a terminal type with cursor shapes and one
// without; only the first names the keypad's keys.
constexpr TerminalCase terminalCases[] = {
    {.machine = "pcibm", .terminalType = "xterm-256color", .shapes = true},
    {.machine = "pcibm", .terminalType = "screen", .shapes = false},
    {.machine = "pcterm", .terminalType = "xterm-256color", .shapes = true},
    {.machine = "pcterm", .terminalType = "screen", .shapes = false},
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.machine << " in " << c.terminalType;
}

std::string nameOf(const testing::TestParamInfo<TerminalCase>& info) {
    std::string name = std::string(info.param.machine) + "_" + info.param.terminalType;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

class RealTerminalCursor : public RealTerminal, public testing::WithParamInterface<TerminalCase> {
  protected:
    bool startMachine() {
        return startOnLoop(std::string("--machine=") + GetParam().machine, GetParam().terminalType);
    }

    // The program up, and the handheld has hidden the cursor (ESC <).
    bool startWithCursorHidden() {
        if (!startMachine() || !tmux.waitForText("Press the F4 key for help.")) {
            return false;
        }
        handheld->show("\x1b<");
        return tmux.waitForCursor(false);
    }
};

// The handheld hides the cursor and shows it again (ESC < and ESC >; on the
// terminal machines they become ESC *dR and ESC *dQ): the cursor comes back,
// as a block for the replace shape where the terminal has shapes, else as
// its "very visible" cursor.
TEST_P(RealTerminalCursor, ComesBackAfterTheHandheldHidesAndShowsIt) {
    ASSERT_TRUE(startWithCursorHidden());
    const std::size_t hiddenAt = tmux.written().size();
    handheld->show("\x1b>");
    ASSERT_TRUE(tmux.waitForCursor(true));
    const std::string shapeOf[] = {"\x1b[1 q", "\x1b[3 q", "\x1b[5 q"};
    if (GetParam().shapes) {
        EXPECT_TRUE(tmux.waitForWritten(hiddenAt, shapeOf[0])) << "a blinking block";
    } else {
        EXPECT_TRUE(tmux.waitForWritten(hiddenAt, "\x1b[34l")) << "the very visible cursor";
        for (const std::string& shape : shapeOf) {
            EXPECT_EQ(tmux.written().find(shape), std::string::npos) << "no shapes without Ss";
        }
    }
}

// A prompt waits for the user while the handheld has the cursor hidden: the
// cursor is shown for the answer. After it the screen's own cursor counts: on
// the BIOS screen the prompt set the ordinary cursor, which stays; the
// terminal screen still has the handheld's hidden one.
TEST_P(RealTerminalCursor, IsShownWhileAPromptWaits) {
    ASSERT_TRUE(startWithCursorHidden());
    tmux.keys("F1");
    ASSERT_TRUE(tmux.waitForText("Upload which file to PC?"));
    EXPECT_TRUE(tmux.waitForCursor(true));
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitFor(
        [](const std::vector<std::string>& rows) {
            return rows.empty() || rows[0].find("Upload which file") == std::string::npos;
        },
        "the prompt to end"));
    const bool biosScreen = std::string(GetParam().machine) == "pcibm";
    EXPECT_TRUE(tmux.waitForCursor(biosScreen));
}

// However the program leaves the terminal, to a DOS shell or for good, the
// cursor is there.
TEST_P(RealTerminalCursor, IsThereWhenTheProgramLeavesTheTerminal) {
    ASSERT_TRUE(startWithCursorHidden());
    tmux.keys("F7");
    ASSERT_TRUE(tmux.waitForText("Type exit to return to TALVOR"));
    EXPECT_TRUE(tmux.waitForCursor(true)) << "in the DOS shell";
    tmux.text("exit");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForText("keyboard is active"));
    handheld->show("\x1b<");
    ASSERT_TRUE(tmux.waitForCursor(false)) << "back in the program";
    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForText("Do you really want to exit? (y/n)"));
    tmux.keys("y Enter");
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_TRUE(tmux.waitForCursor(true)) << "after the program";
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminalCursor, testing::ValuesIn(terminalCases), nameOf);

class RealTerminalKeys : public RealTerminal, public testing::WithParamInterface<TerminalCase> {};

// The keypad in application mode types its digits, operators and Enter,
// whether the terminal type names its keys (xterm) or not (screen); Alt with
// Shift and a letter gives the handheld nothing.
TEST_P(RealTerminalKeys, KeypadTypesItsCharactersAndAltKeysGiveNothing) {
    ASSERT_TRUE(
        startOnLoop(std::string("--machine=") + GetParam().machine, GetParam().terminalType));
    ASSERT_TRUE(tmux.waitForText("Press the F4 key for help."));
    tmux.keys("KP1 KP2 KP+ KP3 KP- KP4 KP* KP5 KP/ KP6 KP. KP7 KP8 KP9 KP0 KPEnter");
    ASSERT_TRUE(handheld->waitForKeys("12+3-4*5/6.7890\r"));
    tmux.keys("M-A M-B M-C M-D M-K");
    tmux.text("x");
    ASSERT_TRUE(handheld->waitForKeys("12+3-4*5/6.7890\rx"));
    // Esc twice, together, is still ATTN and not Alt with Esc.
    tmux.keys("Escape Escape");
    EXPECT_TRUE(handheld->waitForKeys("12+3-4*5/6.7890\rx\x1b\x1b"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminalKeys, testing::ValuesIn(terminalCases), nameOf);

// On an 80-column terminal of 29 rows the terminal machine shows its screen,
// the soft-key labels, the status line and, whole, the key hint line.
TEST_F(RealTerminal, TheKeyHintLineFitsEightyColumns) {
    constexpr int rows = 29;
    ASSERT_TRUE(
        tmux.start("env -u COMSPEC " + shellQuoted(program) + " --machine=pcterm", 80, rows));
    ASSERT_TRUE(tmux.waitForText("F4 help  F8 exit"));
    const std::string hints =
        " F9 SELECT  PgUp PREV  PgDn/End NEXT  ^Home Home down  ^End Delete line";
    EXPECT_TRUE(tmux.waitForRow(rows - 1, hints));
}

// A DOS command that prints nothing: what the program said before it ran is
// on the screen while it runs, not only after it.
TEST_F(RealTerminal, ExecutingIsShownWhileAQuietProgramRuns) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(tmux.waitForText(">"));
    tmux.text("dos /bin/sleep 3");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForRow(0, "Executing: /BIN/SLEEP 3"));
    EXPECT_TRUE(tmux.waitForRow(0, "The PCIBM keyboard is active"));
}

}  // namespace

}  // namespace e2etest
