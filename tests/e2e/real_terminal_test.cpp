// The built program in a real terminal: tmux runs it in a pseudo-terminal of
// its own server, the test types keys into it and reads the terminal's
// screen back. Every wait is bounded; the server is killed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int terminalColumns = 100;
constexpr int terminalRows = 32;
constexpr auto waitLimit = std::chrono::seconds(15);
constexpr auto pollInterval = std::chrono::milliseconds(50);

std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// Runs a shell command and gives its standard output.
std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    return text;
}

bool pseudoTerminalAvailable() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    close(master);
    return true;
}

// One tmux server on a private socket, with one pane that runs the program.
class Tmux {
  public:
    Tmux() : socket((directory.path / "tmux.socket").string()) {}
    ~Tmux() { run("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Starts `command` in the pane, in the test's own directory; the pane
    // stays after the command ends so that its last screen can be read, and
    // the command's exit status is kept in a file. A shell waits on in the
    // pane, so that the pane stays live and its modes are the program's
    // (tmux marks a dead pane on its screen and hides its cursor).
    bool start(const std::string& command) {
        const std::string size =
            " -x " + std::to_string(terminalColumns) + " -y " + std::to_string(terminalRows);
        if (!run("-f /dev/null new-session -d -s test" + size + " 'sleep 600'")) {
            return false;
        }
        run("set-window-option -t test remain-on-exit on");
        return run("respawn-pane -k -t test " +
                   shellQuoted("cd " + shellQuoted(directory.path.string()) + " && " + command +
                               "; echo $? > exit-status; exec sleep 600"));
    }

    void keys(const std::string& names) { run("send-keys -t test " + names); }
    void text(const std::string& literal) { run("send-keys -t test -l " + shellQuoted(literal)); }

    std::vector<std::string> screen() const {
        std::vector<std::string> rows;
        std::istringstream lines(output("capture-pane -p -t test"));
        for (std::string line; std::getline(lines, line);) {
            rows.push_back(line);
        }
        return rows;
    }

    std::string screenText() const {
        std::string text;
        for (const std::string& row : screen()) {
            text += row + "\n";
        }
        return text;
    }

    // The first line of a file in the test's directory, "" without one.
    std::string firstLine(const char* name) const {
        std::ifstream file(directory.path / name);
        std::string line;
        std::getline(file, line);
        return line;
    }

    // "" while the program runs, else its exit status.
    std::string exitStatus() const { return firstLine("exit-status"); }

    // The pane's modes: the alternate screen, keypad and cursor-key
    // application modes, the cursor shown; "1 1 1 1" for all on.
    std::string modes() const {
        return output(
            "display-message -p -t test "
            "'#{alternate_on} #{keypad_flag} #{keypad_cursor_flag} #{cursor_flag}'");
    }

    // Waits, within the limit, until `ready` holds for the screen.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& ready,
                 const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready(screen())) {
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        ADD_FAILURE() << "timed out waiting for " << what << "; the terminal shows:\n"
                      << screenText();
        return false;
    }

    bool waitForText(const std::string& wanted) {
        return waitFor(
            [&](const std::vector<std::string>& rows) {
                for (const std::string& row : rows) {
                    if (row.find(wanted) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            "\"" + wanted + "\"");
    }

    bool waitForRow(int row, const std::string& wanted) {
        return waitFor(
            [&](const std::vector<std::string>& rows) {
                return static_cast<int>(rows.size()) > row &&
                       rows[static_cast<std::size_t>(row)] == wanted;
            },
            "row " + std::to_string(row) + " to be \"" + wanted + "\"");
    }

    bool waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!exitStatus().empty()) {
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        ADD_FAILURE() << "the program did not end; the terminal shows:\n" << screenText();
        return false;
    }

  private:
    bool run(const std::string& arguments) const {
        return std::system(("tmux -S " + shellQuoted(socket) + " " + arguments + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    std::string output(const std::string& arguments) const {
        return commandOutput("tmux -S " + shellQuoted(socket) + " " + arguments + " 2>/dev/null");
    }

    testsupport::TempDirectory directory{testsupport::StayPut{}};
    std::string socket;
};

class RealTerminal : public testing::Test {
  protected:
    void SetUp() override {
        if (!pseudoTerminalAvailable()) {
            GTEST_SKIP() << "no pseudo-terminal can be had here";
        }
        ASSERT_EQ(std::system("command -v tmux >/dev/null 2>&1"), 0)
            << "tmux is needed for this test; scripts/install-deps installs it";
        const char* binaries = std::getenv("TALVOR_BINARY_DIR");
        ASSERT_NE(binaries, nullptr) << "TALVOR_BINARY_DIR is not set";
        program = (fs::path(binaries) / "talvor").string();
        ASSERT_TRUE(fs::exists(program)) << program;
    }

    // The program with a plain shell for its DOS shell and no COMSPEC.
    bool start(const std::string& arguments) {
        return tmux.start("env -u COMSPEC SHELL=/bin/sh " + shellQuoted(program) + " " + arguments);
    }

    // The same, with the program's process number kept for signals: the
    // shell gives its own process to the program. `keys`, when given, is a
    // command whose output is piped into the program.
    bool startKeepingItsNumber(const std::string& keys = "") {
        return tmux.start((keys.empty() ? "" : keys + " | ") + "sh -c " +
                          shellQuoted("echo $$ > talvor.pid && exec env -u COMSPEC "
                                      "SHELL=/bin/sh " +
                                      shellQuoted(program) + " 2> errors"));
    }
    pid_t programNumber() const {
        return static_cast<pid_t>(std::stol(tmux.firstLine("talvor.pid")));
    }

    Tmux tmux;
    std::string program;
};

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
// the output shows, with a note on standard error that says why.
TEST_F(RealTerminal, KeysFromAPipeTypeAndTheOutputShows) {
    ASSERT_TRUE(startKeepingItsNumber("printf 'hello\\n'"));
    ASSERT_TRUE(tmux.waitForText("TALVOR (on PCIBM) Ver. 1.1"));
    ASSERT_TRUE(tmux.waitForText(">hello"));
    EXPECT_EQ(tmux.firstLine("errors"),
              "talvor: standard input is not a terminal: keys come from it, and the program's "
              "output goes to standard output as it is");
    ASSERT_EQ(kill(programNumber(), SIGTERM), 0);
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), std::to_string(128 + SIGTERM));
}

}  // namespace
