/*
 * Checks how pressed keys reach a program through the console and BIOS read functions, in both
 * keyboard modes, and how a typed line is edited, echoed and bounded. A test first calls build,
 * which creates the machine and attaches it to the platform layer; the read functions take no
 * machine argument, so they work on the attached one. Keys are then queued with press and type, or
 * lie ready in a pipe handed to a headless front end, and only after that does the test read.
 * Lines are checked as returned and, with the recording front end, also as echoed.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <optional>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "platform/bios_keyboard.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "tests/support/case_names.h"
#include "tests/support/keys.h"
#include "tests/support/recording_frontend.h"

namespace {

using testsupport::PrintTo;

using machine::HostKey;
using machine::Keyboard;

class KeyInput : public testing::Test {
  protected:
    // Has to run before press or type, as host is null until then. Without a front end argument a
    // recording one is made and output points at it; with one, output stays null and the echo
    // cannot be checked.
    void build(Keyboard::Mode mode, std::unique_ptr<frontend::Frontend> frontend = nullptr) {
        if (!frontend) {
            auto recording = std::make_unique<testsupport::RecordingFrontend>();
            // The plain pointer is taken before the move, which leaves recording empty while the
            // object lives on in the machine.
            output = recording.get();
            frontend = std::move(recording);
        }
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        host = std::make_unique<host::Machine>(options, std::move(frontend));
        attachment.emplace(*host);
        // The keyboard mode is not set on the keyboard itself; it follows from the choice of
        // screen.
        host->useTerminalScreen(mode == Keyboard::Mode::terminal);
    }

    void press(HostKey key) { host->keyboard().press(key); }
    void type(const std::string& keys) { testsupport::typeKeys(host->keyboard(), keys); }

    std::unique_ptr<host::Machine> host;
    // Refers to the machine, so it is declared after host: members are destroyed in reverse order,
    // and the attachment goes before the machine does.
    std::optional<platform::HostAttachment> attachment;
    // Not owned; valid as long as host is.
    testsupport::RecordingFrontend* output = nullptr;
};

// A key without a character takes two reads: F2 gives 0, then 0x3C. A single 0 therefore means
// either no key or the first half of one, and only the next read tells them apart; the last 0 here
// shows that the queue is empty.
TEST_F(KeyInput, DirectInputOnTheBiosKeyboardGivesZeroThenTheScanCode) {
    build(Keyboard::Mode::bios);
    EXPECT_EQ(platform::readKeyNoWait(), 0) << "no key";
    type("a");
    press(HostKey{HostKey::f2, 0});
    EXPECT_EQ(platform::readKeyNoWait(), 'a');
    EXPECT_EQ(platform::readKeyNoWait(), 0);
    EXPECT_EQ(platform::readKeyNoWait(), 0x3C);
    EXPECT_EQ(platform::readKeyNoWait(), 0);
}

// The up key comes as two ordinary bytes, ESC and then A, one for each read and with no leading 0.
// The z pressed after it must not overtake them.
TEST_F(KeyInput, DirectInputOnTheTerminalKeyboardGivesItsBytes) {
    build(Keyboard::Mode::terminal);
    press(HostKey{HostKey::up, 0});
    type("z");
    EXPECT_EQ(platform::readKeyNoWait(), 0x1B);
    EXPECT_EQ(platform::readKeyNoWait(), 'A');
    EXPECT_EQ(platform::readKeyNoWait(), 'z');
    EXPECT_EQ(platform::readKeyNoWait(), 0);
}

// Unlike the direct reads, one BIOS read delivers both halves of a key together, character 0 and
// scan code 0x51, so nothing is left waiting afterwards.
TEST_F(KeyInput, BiosReadsTakeTheWaitingKey) {
    build(Keyboard::Mode::bios);
    EXPECT_FALSE(platform::biosKeyWaiting());
    press(HostKey{HostKey::pageDown, 0});
    EXPECT_TRUE(platform::biosKeyWaiting());
    EXPECT_TRUE(platform::biosKeyWaiting()) << "looking does not take it";
    const platform::BiosKey key = platform::biosReadKey();
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.scanCode, 0x51);
    EXPECT_FALSE(platform::biosKeyWaiting());
}

// With the recording front end no key can arrive during a read. Throwing makes a test that queues
// too few keys fail instead of hang.
TEST_F(KeyInput, WaitingForAKeyThatNoScriptGivesFailsClearly) {
    build(Keyboard::Mode::bios);
    EXPECT_THROW(platform::biosReadKey(), std::logic_error);
    char line[16];
    EXPECT_THROW(platform::readStandardInputLine(line, sizeof line), std::logic_error);
}

TEST_F(KeyInput, EndOfTheUsersInputEndsAWaitingReadCleanly) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "ok", 2), 2);
    // The write end must be closed before the reads: a pipe reports its end only when no writer is
    // left, and until then a read would wait for more.
    close(ends[1]);
    build(Keyboard::Mode::bios, std::make_unique<frontend::HeadlessFrontend>(false, ends[0]));
    char line[16];
    // A line that has begun is returned without Enter when the input ends, here with its 2
    // characters.
    EXPECT_EQ(platform::readStandardInputLine(line, sizeof line), 2);
    EXPECT_STREQ(line, "ok") << "the end of input ends the line";
    EXPECT_THROW(platform::biosReadKey(), platform::InputEnded) << "no key can come";
    EXPECT_THROW(platform::readKeyWaiting(), platform::InputEnded);
    EXPECT_THROW(platform::readStandardInputLine(line, sizeof line), platform::InputEnded)
        << "a line of which nothing was typed cannot end";
    close(ends[0]);
}

struct LineCase {
    const char* name;
    Keyboard::Mode mode;
    // Queued in full before the read. It may go on past the end of the line, as in "abc\rleft",
    // where "left" is not part of the result.
    std::string typed;
    std::string line;
    // All that the front end received, not just the accepted characters. An erased character adds
    // backspace, blank, backspace, so "ab\bc\r" echoes as "ab\b \bc\r\n".
    std::string echo;
};

class LineInput : public KeyInput, public testing::WithParamInterface<LineCase> {};

TEST_P(LineInput, EditsAndEchoesTheLine) {
    build(GetParam().mode);
    type(GetParam().typed);
    // Larger than the 511 characters a line can have, so the buffer never sets the limit in these
    // cases.
    char line[600];
    const int length = platform::readStandardInputLine(line, sizeof line);
    EXPECT_EQ(std::string(line), GetParam().line);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(length, static_cast<int>(GetParam().line.size()));
    EXPECT_EQ(output->text(), GetParam().echo);
}

// Both CR and LF end a line and echo as CR LF, while Ctrl-Z ends it with no echo at all. In
// terminal mode an ESC takes the rest of its key code with it, so ESC A, ESC &P and ESC p vanish
// whole; in BIOS mode just the ESC is dropped and the b after it stays. Some literals are split
// because a hex escape takes in every hex digit that follows: "\x1a" joined to "cd" would be read
// as one number.
INSTANTIATE_TEST_SUITE_P(Keys, LineInput,
                         testing::Values(LineCase{.name = "EnterEndsTheLine",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "abc\rleft",
                                                  .line = "abc",
                                                  .echo = "abc\r\n"},
                                         LineCase{.name = "LineFeedEndsTheLine",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "abc\n",
                                                  .line = "abc",
                                                  .echo = "abc\r\n"},
                                         LineCase{.name = "EmptyLine",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "\r",
                                                  .line = "",
                                                  .echo = "\r\n"},
                                         LineCase{.name = "BackspaceErases",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "ab\bc\r",
                                                  .line = "ac",
                                                  .echo = "ab\b \bc\r\n"},
                                         LineCase{.name = "DeleteErasesToo",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "ab\x7f\r",
                                                  .line = "a",
                                                  .echo = "ab\b \b\r\n"},
                                         LineCase{.name = "BackspaceOnNothingDoesNothing",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "\b\bx\r",
                                                  .line = "x",
                                                  .echo = "x\r\n"},
                                         LineCase{.name = "CtrlZEndsTheLine",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "ab\x1a"
                                                           "cd",
                                                  .line = "ab",
                                                  .echo = "ab"},
                                         LineCase{.name = "TerminalKeyCodesAreNotText",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "a\x1b"
                                                           "Ab\x1b&Pc\x1bpd\r",
                                                  .line = "abcd",
                                                  .echo = "abcd\r\n"},
                                         LineCase{.name = "OtherControlsAreDropped",
                                                  .mode = Keyboard::Mode::terminal,
                                                  .typed = "a\x01\tb\r",
                                                  .line = "a\tb",
                                                  .echo = "a\tb\r\n"},
                                         LineCase{.name = "BiosKeyboardEscIsDropped",
                                                  .mode = Keyboard::Mode::bios,
                                                  .typed = "a\x1b"
                                                           "b\r",
                                                  .line = "ab",
                                                  .echo = "ab\r\n"}),
                         testsupport::ByName());

// More keys than the keyboard holds at once: they come from a pipe.
TEST_F(KeyInput, LineInputTakesAtMost511Characters) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string typed = std::string(600, 'x') + "\rnext";
    // All 605 bytes are written before anything reads them, which works because they fit into the
    // pipe's own buffer; a much longer text would block here.
    ASSERT_EQ(write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    build(Keyboard::Mode::terminal, std::make_unique<frontend::HeadlessFrontend>(false, ends[0]));
    char line[600];
    // The buffer could hold 599 characters, so the 511 is the limit of the line itself.
    EXPECT_EQ(platform::readStandardInputLine(line, sizeof line), 511);
    EXPECT_EQ(std::string(line), std::string(511, 'x'));
    // Of the 600 typed, 89 are over the limit. They and the CR are consumed with the line, so the
    // next key is the n of "next".
    EXPECT_EQ(platform::readKeyNoWait(), 'n') << "the rest of the line was taken, not lost";
    close(ends[1]);
    close(ends[0]);
}

// The size passed in includes the terminating zero: 5 bytes hold 4 characters. The surplus letters
// and the F1 key are read up to Enter without being stored.
TEST_F(KeyInput, LineInputKeepsToTheBuffer) {
    build(Keyboard::Mode::bios);
    type("abcdefgh");
    press(HostKey{HostKey::f1, 0});
    type("\r");
    char line[5];
    EXPECT_EQ(platform::readStandardInputLine(line, sizeof line), 4);
    EXPECT_STREQ(line, "abcd");
}

}  // namespace
