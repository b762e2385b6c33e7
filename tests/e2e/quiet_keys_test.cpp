// Keys in a real terminal, in real time, on a loop where nothing moves: a key
// waiting inside the machine is work, so the program acts on it at once
// instead of sleeping until the next frame comes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/real_terminal.h"
#include "tests/support/case_names.h"

namespace e2etest {

namespace {

struct BurstCase {
    const char* machine;
    int length;  // characters typed before the function key
};

void PrintTo(const BurstCase& c, std::ostream* out) {
    *out << c.length << " characters on " << c.machine;
}

std::string burstName(const testing::TestParamInfo<BurstCase>& info) {
    return std::string(info.param.machine) + "_" + std::to_string(info.param.length);
}

std::vector<BurstCase> burstCases() {
    std::vector<BurstCase> cases;
    for (const char* machine : {"pcibm", "pcterm", "pcmini"}) {
        for (const int length : {1, 3, 8, 40}) {
            cases.push_back(BurstCase{.machine = machine, .length = length});
        }
    }
    return cases;
}

// Printable characters that no terminal takes for a key of its own.
std::string typing(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

const char* const helpFirstRow = "Editing keys which work as they are marked:";

class QuietLoopKeys : public RealTerminal, public testing::WithParamInterface<BurstCase> {
  protected:
    // The program on a TCP loop whose controller has set it up and then
    // sends nothing.
    bool startOnQuietLoop() {
        if (!startOnLoop(std::string("--machine=") + GetParam().machine, "xterm-256color") ||
            !tmux.waitForText("Press the F4 key for help.")) {
            return false;
        }
        handheld->fallQuiet(true);
        return true;
    }
};

// The typed characters wait in the send queue for a controller that does not
// ask for them; the function key behind them still runs at once, and the
// characters reach the handheld, once and in order, when it reads again.
TEST_P(QuietLoopKeys, AFunctionKeyAfterABurstOfTypingActsAtOnce) {
    ASSERT_TRUE(startOnQuietLoop());
    const std::string burst = typing(GetParam().length);
    tmux.text(burst);
    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, helpFirstRow));
    handheld->fallQuiet(false);
    EXPECT_TRUE(handheld->waitForKeys(burst));
}

// A second function key, and the exit question with its answer, act as
// well: nothing stays behind in the machine.
TEST_P(QuietLoopKeys, TheExitQuestionAfterTypingIsAskedAndAnswered) {
    ASSERT_TRUE(startOnQuietLoop());
    tmux.text(typing(GetParam().length));
    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, helpFirstRow));
    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForText("Do you really want to exit? (y/n)"));
    tmux.keys("y Enter");
    ASSERT_TRUE(tmux.waitForExit());
    EXPECT_EQ(tmux.exitStatus(), "0");
}

INSTANTIATE_TEST_SUITE_P(Bursts, QuietLoopKeys, testing::ValuesIn(burstCases()), burstName);

// With no room for an editing key's code the key gives up with the bell;
// the function keys and the exit question go on working at once after that.
class AfterAGivenUpCode : public RealTerminal, public testing::WithParamInterface<const char*> {};

TEST_P(AfterAGivenUpCode, FunctionKeysWorkAtOnce) {
    ASSERT_TRUE(startOnLoop(std::string("--machine=") + GetParam(), "xterm-256color"));
    ASSERT_TRUE(tmux.waitForText("Press the F4 key for help."));
    handheld->fallQuiet(true);
    // 127 characters leave one place in the send queue: too few for a code.
    const std::string typed = typing(127);
    tmux.text(typed);
    tmux.keys("Up");
    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, helpFirstRow));
    tmux.keys("F8");
    ASSERT_TRUE(tmux.waitForText("Do you really want to exit? (y/n)"));
    tmux.keys("n Enter");
    ASSERT_TRUE(tmux.waitForText("keyboard is active"));
    handheld->fallQuiet(false);
    EXPECT_TRUE(handheld->waitForKeys(typed)) << "the code that gave up is not sent";
}

INSTANTIATE_TEST_SUITE_P(Machines, AfterAGivenUpCode, testing::Values("pcibm", "pcterm"));

// A key pressed while a transfer waits on a quiet loop ends the transfer at
// once, and the keys after it act as before the transfer.
TEST_F(RealTerminal, AKeyAbortsATransferOnAQuietLoopAndTheKeysGoOnAfter) {
    std::string text;
    while (text.size() < 20'000) {
        text += "a line of a file that the handheld reads from the PC\n";
    }
    tmux.writeFile("big.txt", text);
    ASSERT_TRUE(startOnLoop("", "xterm-256color"));
    ASSERT_TRUE(tmux.waitForText("Press the F4 key for help."));
    tmux.keys("F2");
    ASSERT_TRUE(tmux.waitForText("Download which file to ORVIX?"));
    tmux.text("big.txt");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForText("download BIG.TXT: "));
    handheld->fallQuiet(true);
    tmux.text("x");
    ASSERT_TRUE(tmux.waitForText("ERROR: Transfer Aborted"));
    tmux.keys("F4");
    EXPECT_TRUE(tmux.waitForRow(0, helpFirstRow));
}

// The simulated handheld types the set-up line for F3 on a line of its own,
// whatever it was given before: the set-up runs to its end.
struct SetUpCase {
    const char* name;
    const char* keys;     // tmux key names typed before F3
    const char* literal;  // or text typed before F3
};

using testsupport::PrintTo;

class SetUpAfterKeys : public RealTerminal, public testing::WithParamInterface<SetUpCase> {};

TEST_P(SetUpAfterKeys, FinishesOnTheBuiltInLoop) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(tmux.waitForText(">"));
    // Help first, as a user looks before pressing F3; Esc is what many
    // press to leave it.
    tmux.keys("F4");
    ASSERT_TRUE(tmux.waitForRow(0, helpFirstRow));
    if (GetParam().keys[0] != '\0') {
        tmux.keys(GetParam().keys);
    }
    if (GetParam().literal[0] != '\0') {
        tmux.text(GetParam().literal);
    }
    // The handheld reads the keys before F3 comes, which would drop them
    // from the send queue: it polls every few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("F3");
    ASSERT_TRUE(tmux.waitForText("type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"));
    EXPECT_TRUE(tmux.waitFor(
        [](const std::vector<std::string>& rows) {
            for (const std::string& row : rows) {
                if (row.find("download KEYSET.BAS: ") != std::string::npos &&
                    row.find(", done") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        "KEYSET.BAS done on the status line"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SetUpAfterKeys,
    testing::Values(SetUpCase{.name = "Nothing", .keys = "", .literal = ""},
                    SetUpCase{.name = "Esc", .keys = "Escape", .literal = ""},
                    SetUpCase{.name = "EscEsc", .keys = "Escape Escape", .literal = ""},
                    SetUpCase{.name = "HalfTypedLine", .keys = "", .literal = "copy not"}),
    testsupport::ByName{});

}  // namespace

}  // namespace e2etest
