// The built program in a real terminal: tmux runs it in a pseudo-terminal of
// its own server, the test types keys into it and reads the terminal's
// screen back. Every wait is bounded; the server is killed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handheld/controller.h"
#include "tests/e2e/loop_process.h"
#include "tests/support/case_names.h"
#include "tests/support/handheld_script.h"
#include "tests/support/temp_directory.h"
#include "wire/tcp_link.h"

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
    // Everything the command writes to the terminal is kept in a file.
    bool start(const std::string& command, int columns = terminalColumns, int rows = terminalRows) {
        const std::string size = " -x " + std::to_string(columns) + " -y " + std::to_string(rows);
        if (!run("-f /dev/null new-session -d -s test" + size + " 'sleep 600'")) {
            return false;
        }
        run("set-window-option -t test remain-on-exit on");
        run("pipe-pane -t test " + shellQuoted("cat >> " + shellQuoted(outputFile().string())));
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

    // What the program has written to the terminal so far, escape
    // sequences included.
    std::string written() const {
        std::ifstream file(outputFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Waits, within the limit, until what the program wrote holds `wanted`
    // after `from`. The file lags the terminal: tmux hands the bytes to the
    // pipe's reader only after it has taken them itself.
    bool waitForWritten(std::size_t from, const std::string& wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (written().find(wanted, from) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        return false;
    }

    // The terminal shows its cursor.
    bool cursorShown() const { return output("display -p -t test '#{cursor_flag}'") == "1\n"; }

    bool waitForCursor(bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (cursorShown() == shown) {
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        ADD_FAILURE() << "the cursor stayed " << (shown ? "hidden" : "shown")
                      << "; the terminal shows:\n"
                      << screenText();
        return false;
    }

    void writeFile(const char* name, const std::string& content) const {
        testsupport::writeHostFile(directory.path / name, content);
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
    std::filesystem::path outputFile() const { return directory.path / "written"; }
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

// The simulated handheld as the controller of a TCP loop, run in the test:
// the test scripts what it shows on the PC and reads the keys it took. A
// thread of its own serves the loop, about every tick.
class LoopHandheld {
  public:
    LoopHandheld(std::uint16_t in, std::uint16_t out)
        : link("127.0.0.1", in, "127.0.0.1", out),
          controller(std::make_unique<handheld::Controller>(tcpTiming())),
          script(*controller),
          server([this] { serve(); }) {}
    ~LoopHandheld() {
        stopping = true;
        server.join();
    }
    LoopHandheld(const LoopHandheld&) = delete;
    LoopHandheld& operator=(const LoopHandheld&) = delete;

    bool setUp() {
        const std::lock_guard<std::mutex> lock(mutex);
        return controller->setUpComplete() && controller->pcFound();
    }

    // Display text for the PC, escape commands included.
    void show(const char* text) {
        const std::lock_guard<std::mutex> lock(mutex);
        script.showText(text);
    }

    std::string keys() {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto& log = script.keysRead();
        return std::string(reinterpret_cast<const char*>(log.data()),
                           static_cast<std::size_t>(log.size()));
    }

    bool waitForSetUp() {
        return waitUntil([this] { return setUp(); }, "the loop set up");
    }
    bool waitForKeys(const std::string& wanted) {
        return waitUntil([&] { return keys() == wanted; }, "the keys \"" + wanted + "\"");
    }

  private:
    static handheld::Timing tcpTiming() {
        handheld::Timing timing;
        timing.answerTimeout = 200;
        timing.setUpRetry = 50;
        timing.emptyReads = 300;
        return timing;
    }

    bool waitUntil(const std::function<bool()>& ready, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) {
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        ADD_FAILURE() << "timed out waiting for " << what << "; the keys were \"" << keys() << "\"";
        return false;
    }

    void serve() {
        constexpr auto tick = std::chrono::milliseconds(handheld::Controller::idleTick_ms);
        auto nextTick = std::chrono::steady_clock::now() + tick;
        while (!stopping) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                link.idle();
                wire::Frame frame = 0;
                while (link.receive(frame)) {
                    controller->frameArrived(frame);
                }
                if (std::chrono::steady_clock::now() >= nextTick) {
                    controller->idle();
                    nextTick = std::chrono::steady_clock::now() + tick;
                }
                while (controller->nextFrame(frame)) {
                    link.send(frame);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex mutex;
    wire::TcpLink link;
    std::unique_ptr<handheld::Controller> controller;
    testsupport::HandheldScript script;
    std::atomic<bool> stopping{false};
    std::thread server;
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

    // The program on a TCP loop whose controller is the test's handheld, in
    // a terminal of the given type.
    bool startOnLoop(const std::string& arguments, const std::string& terminalType,
                     int columns = terminalColumns, int rows = terminalRows) {
        const std::vector<std::uint16_t> ports = e2etest::freePorts(2);
        handheld = std::make_unique<LoopHandheld>(ports[1], ports[0]);
        const std::string loop = " --loop=tcp --in=127.0.0.1:" + std::to_string(ports[0]) +
                                 " --out=127.0.0.1:" + std::to_string(ports[1]) + " ";
        return tmux.start("env -u COMSPEC SHELL=/bin/sh TERM=" + terminalType + " " +
                              shellQuoted(program) + loop + arguments,
                          columns, rows) &&
               handheld->waitForSetUp();
    }

    std::unique_ptr<LoopHandheld> handheld;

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
