#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "platform/screen_select.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "services/remote_services.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_ports.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RecordedMessage;
using Messages = std::vector<RecordedMessage>;
using testsupport::ByName;
using testsupport::PrintTo;

// The PCIBM in this text is the deviceId that buildMachine sets, so the two have to change
// together.
const RecordedMessage keyboardActive{0, "The PCIBM keyboard is active"};
const RecordedMessage printerOn{1, "All characters will go to the printer until F5 is pressed"};

// Every test runs in a directory of its own, with the printer a file there.
class RemoteServices : public testing::Test {
  protected:
    void SetUp() override { buildMachine((directory.path / "printer.out").string()); }

    // The log and printer handles live in core::state and not in the fixture, so a test that
    // leaves one open, or stops at a failed ASSERT, relies on this to close it.
    void TearDown() override {
        for (platform::FileHandle* handle : {&core::state.openFile, &core::state.printer}) {
            if (*handle != platform::noFile) {
                platform::closeFile(*handle);
                *handle = platform::noFile;
            }
        }
    }

    void buildMachine(const std::string& printer, bool noCommands = false) {
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        options.noCommands = noCommands;
        std::snprintf(options.printer, sizeof options.printer, "%s", printer.c_str());
        hostMachine = testsupport::attachRecordedMachine(options);
        output = hostMachine.output;
        program::loadProgramState();
        testsupport::installRecordingConsole();
        std::snprintf(core::identity.deviceId, sizeof core::identity.deviceId, "PCIBM");
        // A quiet chip: the waits for a line poll it, and nothing happens.
        loop::port.portMap = testsupport::cardPortMap(0x1700);
        ports.echoWrites(0x1700, 0x00);
        ports.echoWrites(0x1703, 0x00);
        ports.setValue(0x1701, 0x00);
        ports.attach();
    }

    // Puts a line into the receive queue as if the handheld had sent it.
    void receive(const std::string& bytes) {
        for (char c : bytes) {
            // A full queue fails here, but ASSERT leaves only this helper, so the calling test
            // still runs on.
            ASSERT_TRUE(loop::receiveQueue.put(static_cast<std::uint8_t>(c)));
        }
    }

    void writeScript(const std::string& name) {
        const fs::path path = directory.path / name;
        // The script writes each argument on a line of its own, and a single blank line when it
        // gets none, so the existence of args.txt shows that it ran. The temporary stream closes
        // at the end of this statement, before anything can start the script. Streaming a path
        // puts it in quotes, which keeps a directory name with spaces in one piece for the shell.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > "
                            << (directory.path / "args.txt") << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    testsupport::TempDirectory directory;
    testsupport::RecordingPorts ports;
    testsupport::RecordedMachine hostMachine;
    // Taken from hostMachine, so buildMachine has to set it again whenever it replaces the
    // machine.
    testsupport::RecordingFrontend* output = nullptr;
};

// --- DOS command

// The interpreter found at start-up is the test's script, named in lower case:
// its path is used as it is.
struct CommandCase {
    const char* name;
    const char* line;
    int remote;
    Messages messages;
    const char* arguments;  // what the program was given, nullptr if it did not run
};

class HostCommand : public RemoteServices, public testing::WithParamInterface<CommandCase> {};

// The word comspec is replaced by comspecPath with its case kept, while a typed program name and
// the tail are upper-cased. ECHOARGS.SH still starts echoargs.sh, so the program is found without
// regard to case.
TEST_P(HostCommand, RunsTheUpperCasedLine) {
    const CommandCase& c = GetParam();
    writeScript("echoargs.sh");
    std::snprintf(core::identity.comspecPath, sizeof core::identity.comspecPath, "%s",
                  "echoargs.sh");
    loop::device.remote = c.remote;
    core::state.linkMode = core::linkHostCommand;
    receive(c.line);
    services::runHostCommand();
    EXPECT_EQ(testsupport::recordedMessages(), c.messages);
    // The mode to return to depends on remote alone, whether or not the program could be started.
    EXPECT_EQ(core::state.linkMode, c.remote ? core::linkRemoteWaiting : core::linkIdleLocal);
    if (c.arguments != nullptr) {
        EXPECT_EQ(testsupport::readHostFile(directory.path / "args.txt"), c.arguments);
    } else {
        EXPECT_FALSE(fs::exists(directory.path / "args.txt"));
    }
    // The whole line has to be gone, its line end included and also after a failure, or the rest
    // would be taken for display data.
    EXPECT_TRUE(loop::receiveQueue.isEmpty());
}

// The message puts a space between program and tail even when one is missing: EchoArgs.sh gives
// "ECHOARGS.SH " and the empty line gives just " ". Repeated spaces stay in the message but
// separate only two arguments, so "one  two" arrives as ONE and TWO. A failed start adds the error
// between the Executing line and the keyboard message.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostCommand,
    testing::Values(
        CommandCase{.name = "ComspecWord",
                    .line = "comspec /c dir a:\r\n",
                    .remote = 0,
                    .messages = {{0, "Executing: echoargs.sh /C DIR A:"}, keyboardActive},
                    .arguments = "/C\nDIR\nA:\n"},
        CommandCase{.name = "TailKeepsItsSpaces",
                    .line = "echoargs.sh one  two\n",
                    .remote = 1,
                    .messages = {{0, "Executing: ECHOARGS.SH ONE  TWO"}, keyboardActive},
                    .arguments = "ONE\nTWO\n"},
        CommandCase{.name = "NoSpaceNoTail",
                    .line = "EchoArgs.sh\n",
                    .remote = 0,
                    .messages = {{0, "Executing: ECHOARGS.SH "}, keyboardActive},
                    .arguments = "\n"},
        CommandCase{
            .name = "Empty",
            .line = "\n",
            .remote = 1,
            .messages = {{0, "Executing:  "}, {1, "ERROR: Command FAILED:  "}, keyboardActive},
            .arguments = nullptr},
        CommandCase{.name = "Missing",
                    .line = "nothere.exe x\n",
                    .remote = 0,
                    .messages = {{0, "Executing: NOTHERE.EXE X"},
                                 {1, "ERROR: Command FAILED: NOTHERE.EXE X"},
                                 keyboardActive},
                    .arguments = nullptr}),
    ByName{});

// With the loop's commands refused, every line answers as a program that
// cannot be loaded, and nothing runs.
TEST_F(RemoteServices, RefusedCommandsAnswerAsAProgramThatCannotBeLoaded) {
    buildMachine((directory.path / "printer.out").string(), true);
    // The script is present and executable, so the failure expected below comes from the refusal
    // and not from a missing program.
    writeScript("echoargs.sh");
    std::snprintf(core::identity.comspecPath, sizeof core::identity.comspecPath, "%s",
                  "echoargs.sh");
    for (const char* line : {"echoargs.sh one\n", "comspec /c dir\n"}) {
        testsupport::clearRecordedMessages();
        core::state.linkMode = core::linkHostCommand;
        receive(line);
        services::runHostCommand();
        // The same case rule as for a run applies: the typed name is upper-cased, the comspec path
        // is not.
        const std::string command =
            std::string(line).starts_with("echo") ? "ECHOARGS.SH ONE" : "echoargs.sh /C DIR";
        EXPECT_EQ(testsupport::recordedMessages(),
                  (Messages{{0, "Executing: " + command},
                            {1, "ERROR: Command FAILED: " + command},
                            keyboardActive}))
            << line;
        EXPECT_EQ(core::state.linkMode, core::linkIdleLocal) << line;
    }
    EXPECT_FALSE(fs::exists(directory.path / "args.txt"));
}

TEST_F(RemoteServices, TerminalShowsTheCursorAndGetsItsSoftKeysBackAfterARun) {
    writeScript("echoargs.sh");
    const std::string softKeys = "\x1b&f1k8d2L Upload \x1bp";
    for (const char* line : {"echoargs.sh\n", "nothere.exe\n"}) {
        // Without this the second pass would find the sequences written by the first.
        output->clear();
        receive(line);
        services::runHostCommand();
        EXPECT_NE(output->text().find("\x1b*dQ"), std::string::npos) << line;
        // Only the echoargs.sh line starts a program. The cursor comes back after both lines, but
        // the soft keys are sent again only when a program had the screen.
        const bool ran = std::string(line).starts_with("echo");
        EXPECT_EQ(output->text().find(softKeys) != std::string::npos, ran) << line;
    }
}

TEST_F(RemoteServices, BiosShowsTheNormalCursorAndChecksTheVideoModeAfterARun) {
    writeScript("echoargs.sh");
    console::installBiosConsole();
    platform::useBiosScreen();
    for (const char* line : {"echoargs.sh\n", "nothere.exe\n"}) {
        // Both passes need the same start: a hidden cursor (bit 5 of the start line, 0x20, turns
        // it off) and an end line of 13, which the first pass changes to 7.
        hostMachine.host->screen().setVideoMode(3);
        hostMachine.host->screen().setCursorShape(0x20, 0);
        console::biosDisplay.cursorEndLine = 13;
        receive(line);
        services::runHostCommand();
        // The normal cursor covers the last two lines, here 12 and 13. After a run the screen
        // still has these values while cursorEndLine is already 7, so the cursor is shown before
        // the mode check changes the field.
        EXPECT_EQ(hostMachine.host->screen().cursorStartLine(), 12) << line;
        EXPECT_EQ(hostMachine.host->screen().cursorEndLine(), 13) << line;
        // Only a program that ran is followed by the video mode check.
        const bool ran = std::string(line).starts_with("echo");
        EXPECT_EQ(console::biosDisplay.cursorEndLine, ran ? 7 : 13) << line;
    }
}

// --- Loop selection

struct LoopCase {
    const char* name;
    const char* line;
    const char* suffix;
};

class LoopSelection : public RemoteServices, public testing::WithParamInterface<LoopCase> {};

TEST_P(LoopSelection, TheFirstCharacterChoosesTheSuffix) {
    // The suffix starts as ":3", so the lines that choose nothing are expected to leave exactly
    // that.
    std::snprintf(core::settings.loopSuffix, sizeof core::settings.loopSuffix, ":3");
    loop::device.remote = 1;
    core::state.linkMode = core::linkSelectLoop;
    receive(GetParam().line);
    services::selectLoop();
    EXPECT_STREQ(core::settings.loopSuffix, GetParam().suffix);
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
    EXPECT_EQ(testsupport::recordedMessages(), Messages{});
}

// Only the first character counts: "21" selects 2, while " 2" starts with a space and changes
// nothing. Loop 1 is the one without a suffix, so choosing it empties the text.
INSTANTIATE_TEST_SUITE_P(
    Lines, LoopSelection,
    testing::Values(LoopCase{.name = "One", .line = "1\n", .suffix = ""},
                    LoopCase{.name = "Two", .line = "2\r\n", .suffix = ":2"},
                    LoopCase{.name = "Three", .line = "3\n", .suffix = ":3"},
                    LoopCase{.name = "TwoWithMore", .line = "21\n", .suffix = ":2"},
                    LoopCase{.name = "Four", .line = "4\n", .suffix = ":3"},
                    LoopCase{.name = "Empty", .line = "\n", .suffix = ":3"},
                    LoopCase{.name = "LeadingSpace", .line = " 2\n", .suffix = ":3"}),
    ByName{});

TEST_F(RemoteServices, SelectionIsLocalIdleWithoutRemote) {
    core::state.linkMode = core::linkSelectLoop;
    receive("2\n");
    services::selectLoop();
    EXPECT_STREQ(core::settings.loopSuffix, ":2");
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
}

// --- Display log

TEST_F(RemoteServices, LogKeepsTheNameAndEveryByteUnchanged) {
    // openDisplayLog takes the next line as a file name in this state. Unlike a host command, the
    // name keeps its case.
    core::state.logState = core::logNameAwaited;
    core::state.linkMode = core::linkIdleLocal;
    receive("MiXed.LOG\n");
    services::openDisplayLog();
    EXPECT_EQ(testsupport::recordedMessages(),
              (Messages{{0, "Display characters being logged to file MiXed.LOG"}}));
    EXPECT_EQ(core::state.logState, core::logActive);
    ASSERT_NE(core::state.openFile, platform::noFile);
    // The length is given because the text holds a zero byte, which would otherwise end it after
    // six characters. The literal is split after \x1b because a following E would be read as
    // another hex digit.
    const std::string stream = std::string(
        "a\x1b"
        "E\r\nb\0\xff",
        8);
    for (char c : stream) {
        services::logDisplayByte(static_cast<std::uint8_t>(c));
    }
    platform::closeFile(core::state.openFile);
    // Resetting the handle keeps TearDown from closing the same file twice.
    core::state.openFile = platform::noFile;
    EXPECT_EQ(testsupport::readHostFile(directory.path / "MiXed.LOG"), stream);
}

TEST_F(RemoteServices, ANewNameClosesTheOldLogAndAnEmptyOneEndsLogging) {
    loop::device.remote = 1;
    core::state.logState = core::logNameAwaited;
    receive("first.log\n");
    services::openDisplayLog();
    services::logDisplayByte('1');

    // The first log is still open at this point; opening the second has to close it, which the
    // read of first.log below relies on.
    core::state.logState = core::logNameAwaited;
    receive("second.log\n");
    services::openDisplayLog();
    services::logDisplayByte('2');
    EXPECT_EQ(testsupport::readHostFile(directory.path / "first.log"), "1")
        << "closed with its bytes";

    testsupport::clearRecordedMessages();
    core::state.logState = core::logNameAwaited;
    // A line with nothing but its line end means no name: the log is closed, logging goes off and
    // the link returns to the mode that remote selects.
    receive("\r\n");
    services::openDisplayLog();
    EXPECT_EQ(testsupport::recordedMessages(), Messages{keyboardActive});
    EXPECT_EQ(core::state.logState, core::logOff);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
    EXPECT_EQ(testsupport::readHostFile(directory.path / "second.log"), "2");
}

TEST_F(RemoteServices, ALogThatCannotBeCreatedIsReported) {
    core::state.logState = core::logNameAwaited;
    // Starting from another mode shows that the failure itself puts the link back to idle.
    core::state.linkMode = core::linkHostCommand;
    receive("nodir/x.log\n");
    services::openDisplayLog();
    EXPECT_EQ(testsupport::recordedMessages(),
              (Messages{{1, "ERROR: Couldn't write file nodir/x.log"}}));
    EXPECT_EQ(core::state.logState, core::logOff);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
}

TEST_F(RemoteServices, AFailedLogWriteAbortsWithTheDiskCode) {
    std::ofstream(directory.path / "readonly.log") << "x";
    // A handle opened for reading makes the write fail without needing a full disk.
    core::state.openFile = platform::openFileForReading("readonly.log");
    ASSERT_NE(core::state.openFile, platform::noFile);
    core::state.logState = core::logActive;
    receive("still here");
    // Stays 0 when nothing is thrown, so a write that passes unnoticed fails the comparison below.
    int code = 0;
    try {
        services::logDisplayByte('y');
    } catch (const core::Abort& abort) {
        code = abort.code;
    }
    EXPECT_EQ(code, core::abortDiskWrite);
    EXPECT_FALSE(loop::receiveQueue.isEmpty()) << "nothing is drained for the log";
}

// A log name from the loop stays in the working directory, the drive's root;
// the one given with -f keeps its host meaning.
TEST_F(RemoteServices, ALogNameFromTheLoopStaysInTheWorkingDirectory) {
    // The extra level gives the names a parent directory to reach, where a stray file can be
    // looked for.
    fs::create_directory(directory.path / "work");
    fs::current_path(directory.path / "work");
    for (const char* name : {"../escape.log", "\\escape.log", "A:..\\..\\escape.log"}) {
        core::state.logState = core::logNameAwaited;
        receive(std::string(name) + "\n");
        services::openDisplayLog();
        EXPECT_EQ(core::state.logState, core::logActive) << name;
        EXPECT_TRUE(fs::exists(directory.path / "work" / "escape.log")) << name;
        EXPECT_FALSE(fs::exists(directory.path / "escape.log")) << name;
    }
}

TEST_F(RemoteServices, TheLogNameOfTheOptionHasItsHostMeaning) {
    fs::create_directory(directory.path / "work");
    fs::current_path(directory.path / "work");
    core::state.logState = core::logNameAwaited;
    // The flag holds for one name only. With it set, "../option.log" is followed to the parent
    // directory, and opening the log clears it.
    core::state.logNameFromUser = 1;
    receive("../option.log\n");
    services::openDisplayLog();
    EXPECT_EQ(core::state.logState, core::logActive);
    EXPECT_TRUE(fs::exists(directory.path / "option.log"));
    EXPECT_EQ(core::state.logNameFromUser, 0) << "the next name comes from the loop";
}

// --- Printer

TEST_F(RemoteServices, F5TwiceTurnsPrinterModeOnAndOff) {
    services::togglePrinter();
    EXPECT_NE(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), Messages{printerOn});
    for (char c : std::string("a\x1b"
                              "E\n")) {
        services::printDisplayByte(static_cast<std::uint8_t>(c));
    }
    // The second call closes the printer, so the file can be compared afterwards; the escape
    // sequence has to arrive unchanged.
    services::togglePrinter();
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), (Messages{printerOn, keyboardActive}));
    EXPECT_EQ(testsupport::readHostFile(directory.path / "printer.out"),
              "a\x1b"
              "E\n");
}

TEST_F(RemoteServices, APrinterThatCannotBeOpenedLeavesPrinterModeOff) {
    // The directory doesn't exist, so opening fails inside togglePrinter. The only message is the
    // keyboard one, with no error before it.
    buildMachine((directory.path / "nodir" / "printer.out").string());
    services::togglePrinter();
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), Messages{keyboardActive});
}

TEST_F(RemoteServices, APrinterFailingOnTheFirstByteEndsPrinterModeOnce) {
    // /dev/full can be opened but refuses every write, so the toggle succeeds and the fault shows
    // at the first byte. That byte must therefore be written at once and not kept in a buffer.
    buildMachine("/dev/full");
    services::togglePrinter();
    ASSERT_NE(core::state.printer, platform::noFile);
    testsupport::clearRecordedMessages();
    services::printDisplayByte('x');
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), (Messages{{1, "ERROR: Couldn't access printer"}}));
}

TEST_F(RemoteServices, PrinterOffShowsTheKeyboardEvenWhenOff) {
    services::togglePrinter();
    services::printerOff();
    // A repeated call finds no open printer but still reports the keyboard, hence two keyboard
    // messages after the printer one.
    services::printerOff();
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(),
              (Messages{printerOn, keyboardActive, keyboardActive}));
}

TEST_F(RemoteServices, WithPrinterAndLogTheDisplayGoesToBothAndNotToTheScreen) {
    console::installTerminalConsole();
    platform::useTerminalScreen();
    core::state.logState = core::logNameAwaited;
    receive("both.log\n");
    // The log takes its name from the queue first, so that the stream put in later holds display
    // bytes only.
    services::openDisplayLog();
    services::togglePrinter();
    ASSERT_EQ(core::state.logState, core::logActive);
    ASSERT_NE(core::state.printer, platform::noFile);
    const std::string stream =
        "A\x1b"
        "EB\r\n";
    receive(stream);
    // Opening the log and printer may have written to the screen; clearing here leaves only what
    // the stream itself would show.
    output->clear();
    // The limit of 50 passes turns a queue that is never emptied into a failed check instead of a
    // hang.
    for (int pass = 0; pass < 50 && !loop::receiveQueue.isEmpty(); ++pass) {
        console::driver->poll();
    }
    EXPECT_TRUE(loop::receiveQueue.isEmpty());
    EXPECT_EQ(output->text(), "");
    platform::closeFile(core::state.openFile);
    core::state.openFile = platform::noFile;
    // Both files are closed before they are read back, the log by hand and the printer by its
    // toggle.
    services::togglePrinter();
    EXPECT_EQ(testsupport::readHostFile(directory.path / "both.log"), stream);
    EXPECT_EQ(testsupport::readHostFile(directory.path / "printer.out"), stream);
}

// A printer command that stops reading fails a write within the printer's
// limit: printer mode ends with the message, and the display is shown again.
TEST_F(RemoteServices, APrinterThatStopsTakingOutputEndsPrinterMode) {
    // sleep doesn't read its input, so bytes collect in the pipe until it is full and a write
    // can't finish.
    buildMachine("|sleep 60");
    services::togglePrinter();
    ASSERT_NE(core::state.printer, platform::noFile);
    int printed = 0;
    // The cap of 1 << 24, about 16.8 million bytes, is there to end the loop if the printer keeps
    // taking output; the check after it then fails.
    while (core::state.printer != platform::noFile && printed < (1 << 24)) {
        services::printDisplayByte('p');
        ++printed;
    }
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(),
              (Messages{printerOn, {1, "ERROR: Couldn't access printer"}}));
}

}  // namespace
