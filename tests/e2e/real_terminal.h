// The built program in a real terminal: tmux runs it in a pseudo-terminal of
// its own server, a test types keys into it and reads the terminal's screen
// back. Every wait is bounded; the server is killed at the end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handheld/controller.h"
#include "tests/e2e/loop_process.h"
#include "tests/support/handheld_script.h"
#include "tests/support/temp_directory.h"
#include "wire/tcp_link.h"

namespace e2etest {

constexpr int terminalColumns = 100;
constexpr int terminalRows = 32;
constexpr auto waitLimit = std::chrono::seconds(15);
constexpr auto pollInterval = std::chrono::milliseconds(50);

inline std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// Runs a shell command and gives its standard output.
inline std::string commandOutput(const std::string& command) {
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

inline bool pseudoTerminalAvailable() {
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

    // A quiet controller sends nothing: no poll, no answer, no next frame of
    // an exchange, as between its polls; frames that arrive are taken.
    void fallQuiet(bool silent) { quiet = silent; }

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
        timing.fileWait_ms = 3000;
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
                if (!quiet && std::chrono::steady_clock::now() >= nextTick) {
                    controller->idle();
                    nextTick = std::chrono::steady_clock::now() + tick;
                }
                while (!quiet && controller->nextFrame(frame)) {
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
    std::atomic<bool> quiet{false};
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
        program = binary("talvor");
        ASSERT_TRUE(std::filesystem::exists(program)) << program;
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
}  // namespace e2etest
