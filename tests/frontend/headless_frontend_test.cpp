#include "frontend/headless_frontend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/machine.h"

namespace {

using frontend::HeadlessFrontend;

// A pipe whose read end is the front end's key handle.
class KeyPipe {
  public:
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

    void write(const std::string& bytes) {
        ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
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
    HeadlessFrontend& build(std::unique_ptr<HeadlessFrontend> frontend) {
        HeadlessFrontend& made = *frontend;
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        host = std::make_unique<host::Machine>(options, std::move(frontend));
        return made;
    }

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
    keys.write("\n\n");
    frontend.pollInput(host->devices());
    EXPECT_EQ(takeKeys(), "\r") << "the LF after a CR read earlier belongs to it";
    EXPECT_EQ(frontend.inputHandle(), keys.readEnd);
}

TEST_F(Headless, TakesOnlyWhatTheKeyboardHoldsAndLosesNothing) {
    KeyPipe keys;
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false, keys.readEnd));
    std::string sent;
    for (int i = 0; i < 600; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
    }
    keys.write(sent);
    std::string received;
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
    frontend.pollInput(host->devices());
    EXPECT_EQ(frontend.inputHandle(), -1);
    EXPECT_NO_THROW(frontend.keysExhausted());
}

TEST_F(Headless, ScriptedKeysThatRunOutAreAFault) {
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(false));
    EXPECT_EQ(frontend.inputHandle(), -1);
    EXPECT_THROW(frontend.keysExhausted(), std::logic_error);
}

// Standard output is a pipe for the length of one test.
class CapturedOutput {
  public:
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
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }
    int readEnd = -1;
    int saved = -1;
};

TEST_F(Headless, MirrorsConsoleOutputWithPlainLineEnds) {
    for (bool mirror : {true, false}) {
        HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(mirror));
        CapturedOutput captured;
        // A handheld's CR LF reaches DOS output as CR CR LF; a lone CR stays.
        for (char c : std::string("Bye\r\n>dir\r\r\nA\rB\x1b&d@\x07\r")) {
            frontend.consoleOutput(static_cast<std::uint8_t>(c));
        }
        frontend.finish(host->devices());
        EXPECT_EQ(captured.take(), mirror ? "Bye\n>dir\nA\rB\x1b&d@\x07\r" : "") << mirror;
    }
}

TEST_F(Headless, MirrorsEachMessageOnALineOfItsOwn) {
    HeadlessFrontend& frontend = build(std::make_unique<HeadlessFrontend>(true));
    CapturedOutput captured;
    for (char c : std::string("\r\n>abc")) {
        frontend.consoleOutput(static_cast<std::uint8_t>(c));
    }
    frontend.messageShown("ERROR: Transfer Aborted");
    frontend.messageShown("");
    frontend.messageShown("The PCIBM keyboard is active");
    frontend.finish(host->devices());
    EXPECT_EQ(captured.take(), "\n>abc\nERROR: Transfer Aborted\nThe PCIBM keyboard is active\n")
        << "an empty message only clears the line";
}

}  // namespace
