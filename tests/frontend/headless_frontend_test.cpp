/*
 * Drives the front end from outside, through real pipes. Bytes written to a pipe become keys when
 * pollInput is called and are read back from the host's keyboard; console bytes go the other way,
 * to a standard output that is redirected into a pipe and compared with the expected text. The
 * fixture hands the front end over to the host machine, and the tests go on using it through a
 * reference. Everything runs in step on one thread, so data must be written before it is polled
 * for, and output finished before it is collected.
 */
#include "frontend/headless_frontend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/machine.h"
#include "machine/terminal.h"

namespace {

using frontend::HeadlessFrontend;

// A pipe whose read end is the front end's key handle.
class KeyPipe {
  public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function in a way a
    // constructor does not permit.
    KeyPipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~KeyPipe() {
        closeWriting();
        close(readEnd);
    }
    KeyPipe(const KeyPipe&) = delete;
    KeyPipe& operator=(const KeyPipe&) = delete;

    // The global ::write has to be named in full, since this method hides it. Nothing reads while
    // it runs, so a text larger than the pipe's capacity would block for good; the longest here is
    // 600 bytes.
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // With the write end gone, a reader gets the remaining bytes and then end of file. The -1 lets
    // the destructor call this again after a test already has.
    void closeWriting() {
        if (writeEnd >= 0) {
            close(writeEnd);
            writeEnd = -1;
        }
    }

    int readEnd = -1;

  private:
    int writeEnd = -1;
};

class Headless : public testing::Test {
  protected:
    // The reference is taken before the move empties the pointer; the object itself stays where it
    // is. The loop kind is none because the tests call pollInput themselves.
    HeadlessFrontend& build(std::unique_ptr<HeadlessFrontend> frontend) {
        HeadlessFrontend& made = *frontend;
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        host = std::make_unique<host::Machine>(options, std::move(frontend));
        return made;
    }

    // Empties the keyboard, which also makes room for the next poll. Just the character of each
    // key is kept.
    std::string takeKeys() {
        std::string keys;
        while (host->keyboard().biosKeyWaiting()) {
            keys.push_back(static_cast<char>(host->keyboard().takeBiosKey().character));
        }
        return keys;
    }

    std::unique_ptr<host::Machine> host;
};

TEST_F(Headless, InputBytesAreCharacterKeysWithLineEndsAsEnter) {
    KeyPipe keys;
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false, keys.readEnd));
    keys.write("ab\ncd\r\nz\r");
    frontend.pollInput(host->devices());
    EXPECT_EQ(takeKeys(), "ab\rcd\rz\r");
    // The first LF completes the CR that ended the previous write, and the second is an Enter of
    // its own, so two bytes give one key. This needs state kept from one poll to the next.
    keys.write("\n\n");
    frontend.pollInput(host->devices());
    EXPECT_EQ(takeKeys(), "\r") << "the LF after a CR read earlier belongs to it";
    EXPECT_EQ(frontend.inputHandle(), keys.readEnd);
}

TEST_F(Headless, TakesOnlyWhatTheKeyboardHoldsAndLosesNothing) {
    KeyPipe keys;
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false, keys.readEnd));
    std::string sent;
    // The running alphabet makes a lost or swapped key show up in the comparison.
    for (int i = 0; i < 600; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
    }
    keys.write(sent);
    std::string received;
    // The limit turns a stall into a failure instead of an endless loop. Ten rounds are enough if
    // they average 60 keys.
    for (int round = 0; round < 10 && received.size() < sent.size(); ++round) {
        frontend.pollInput(host->devices());
        received += takeKeys();
    }
    EXPECT_EQ(received, sent);
}

TEST_F(Headless, InputIsNotWatchedWhileTheKeyboardHasNoRoom) {
    KeyPipe keys;
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false, keys.readEnd));
    EXPECT_TRUE(frontend.takesInput());
    // One repeated letter, so the last comparison checks the number of keys and not their order.
    const std::string sent(600, 'k');
    keys.write(sent);
    host->keyboard().holdKeys(true);
    frontend.pollInput(host->devices());
    EXPECT_FALSE(frontend.takesInput()) << "held keys fill the keyboard; the pipe stays readable";
    host->keyboard().holdKeys(false);
    std::string received = takeKeys();
    EXPECT_TRUE(frontend.takesInput()) << "the keys taken make room";
    for (int round = 0; round < 10 && received.size() < sent.size(); ++round) {
        frontend.pollInput(host->devices());
        received += takeKeys();
    }
    EXPECT_EQ(received, sent);
}

TEST_F(Headless, EndOfInputEndsTheWaitingInsteadOfFailing) {
    KeyPipe keys;
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false, keys.readEnd));
    keys.write("q");
    keys.closeWriting();
    frontend.pollInput(host->devices());
    EXPECT_EQ(takeKeys(), "q");
    // A read gives the waiting byte before it reports the end, so the closed handle is expected
    // only after a second poll.
    frontend.pollInput(host->devices());
    EXPECT_EQ(frontend.inputHandle(), -1);
    EXPECT_NO_THROW(frontend.keysExhausted());
}

TEST_F(Headless, ScriptedKeysThatRunOutAreAFault) {
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false));
    // The handle is -1 here as it is after end of input, yet keysExhausted must throw only here:
    // the front end has to tell input that ended from input it never had.
    EXPECT_EQ(frontend.inputHandle(), -1);
    EXPECT_THROW(frontend.keysExhausted(), std::logic_error);
}

// Standard output is a pipe for the length of one test.
class CapturedOutput {
  public:
    // The flush sends earlier buffered text to the real output. The extra write end is closed so
    // that standard output holds the only one, and restoring it then ends the pipe.
    CapturedOutput() {
        std::fflush(stdout);
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        readEnd = ends[0];
        saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
    }
    ~CapturedOutput() { restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string take() {
        // Must come before reading: while standard output still holds the write end, the last read
        // would wait forever instead of returning 0.
        restore();
        std::string text;
        char buffer[256];
        for (ssize_t got = read(readEnd, buffer, sizeof buffer); got > 0;
             got = read(readEnd, buffer, sizeof buffer)) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    void restore() {
        if (saved >= 0) {
            // Flushed while the pipe is still in place, or buffered text would reach the real
            // output and be missing from the capture.
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }
    int readEnd = -1;
    int saved = -1;
};

// What a script reads on the mirror, for output through either screen.
struct MirrorCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    bool terminalScreen;
    const char* output;
    const char* message;  // shown after the output, or null
    const char* after;    // output after the message
    const char* mirrored;
};

// WithParamInterface alone, as TestWithParam would add a second testing::Test base.
class Mirror : public Headless, public testing::WithParamInterface<MirrorCase> {};

TEST_P(Mirror, IsPlainText) {
    const MirrorCase& c = GetParam();
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(true));
    machine::Terminal terminal;
    CapturedOutput captured;
    const auto write = [&](const char* output) {
        for (const char* b = output; *b != '\0'; ++b) {
            const auto byte = static_cast<std::uint8_t>(*b);
            machine::ShownAs shown = machine::ShownAs::runningText;
            if (c.terminalScreen) {
                // The terminal takes the byte first, because lastOutputShown tells how that latest
                // byte was shown.
                terminal.put(byte);
                shown = terminal.lastOutputShown();
            }
            frontend.consoleOutput(byte, shown);
        }
    };
    write(c.output);
    if (c.message != nullptr) {
        frontend.messageShown(c.message);
    }
    write(c.after);
    // Ends a line left open, so "x" is mirrored as "x\n", while text already ending in a line feed
    // gains nothing.
    frontend.finish(host->devices());
    EXPECT_EQ(captured.take(), c.mirrored);
}

// The terminal console's message line and its way back to the bottom row.
#define MESSAGE_LINE(text) "\r\n\x1b&a0x0Y\x1bK\x1b&dA" text "\x1b&d@\r\n\x1b&a0x24Y\x1bJ"

// In the first row "\r\r\n" gives one line feed and the "\r\n" after it an empty line. In the
// second, the CR after "10%" starts a new line, but the one before ">" adds nothing, as that line
// is still empty. The last row passes no message, so "Busy" and "Done" must come from the output
// bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Headless, Mirror,
    testing::Values(
        MirrorCase{.name = "DosLineEndsAndTheHandheldsBecomeLineFeeds",
                   .terminalScreen = false,
                   .output = "Bye\r\n>dir\r\r\n\r\nx",
                   .message = nullptr,
                   .after = "",
                   .mirrored = "Bye\n>dir\n\nx\n"},
        MirrorCase{.name = "ALoneCarriageReturnStartsALineOfItsOwn",
                   .terminalScreen = false,
                   .output = "10%\r20%\r\r\n\r>",
                   .message = nullptr,
                   .after = "",
                   .mirrored = "10%\n20%\n>\n"},
        MirrorCase{.name = "EachMessageStandsOnALineOfItsOwn",
                   .terminalScreen = false,
                   .output = "\r\n>abc",
                   .message = "ERROR: Transfer Aborted",
                   .after = "",
                   .mirrored = "\n>abc\nERROR: Transfer Aborted\n"},
        MirrorCase{
            .name = "TerminalSequencesAndSoftKeysAreLeftOut",
            .terminalScreen = true,
            .output = "\x1b&f1k8d2L Upload \x1bp\x1b*dD\x1b&s1a0b0W\x1b&jB\x1bh\x1bJTALVOR\r\n"
                      "\x1b&j@\x1b*dQ\x1b&s0ABye\r\n\x1b&f2k5d2L   f2\x1bq",
            .message = nullptr,
            .after = "",
            .mirrored = "TALVOR\nBye\n"},
        MirrorCase{.name = "APlacedMessageIsMirroredOnce",
                   .terminalScreen = true,
                   .output = ">" MESSAGE_LINE("ERROR: Transfer Aborted"),
                   .message = "ERROR: Transfer Aborted",
                   .after = "",
                   .mirrored = ">\nERROR: Transfer Aborted\n"},
        MirrorCase{.name = "APromptGoesOnWhereTheOutputStood",
                   .terminalScreen = true,
                   .output = ">\r\n\x1b&a0x0Y\x1bKUpload which file to PC? X\r\n"
                             "\x1b&a0x24Y\x1bJ" MESSAGE_LINE("Sending"),
                   .message = "Sending",
                   .after = "\r\x1bK>",
                   .mirrored = ">Upload which file to PC? X\nSending\n>\n"},
        MirrorCase{.name = "NoEmptyLineBeforeADialogueLine",
                   .terminalScreen = true,
                   .output = "exit.\r\n\x1b*dQ" MESSAGE_LINE("Busy") MESSAGE_LINE("Done") "ok\r\n",
                   .message = nullptr,
                   .after = "",
                   .mirrored = "exit.\nBusy\nDone\nok\n"}),
    [](const testing::TestParamInfo<MirrorCase>& row) { return std::string(row.param.name); });

#undef MESSAGE_LINE

}  // namespace
