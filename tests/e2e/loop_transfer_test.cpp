// Files and services between the PC and the handheld, through the in-process
// loop: the PC's function keys type the handheld's copy commands, and the
// handheld's own commands ask the PC for its services.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "tests/support/system_fixture.h"
#include "tests/support/temp_directory.h"

namespace {

using machine::HostKey;
using testsupport::storedFile;
using testsupport::textLines;

// The expected host copy of the handheld's README once it is converted to a text file: each line
// ends in CR LF, and a final 0x1A, the DOS end-of-file character, closes it. Comparisons are byte
// for byte, so a change to the simulated README has to be repeated here.
const char readmeText[] =
    "Files of the simulated handheld:\r\nREADME  this text\r\n"
    "SCORES  a data file: names and numbers\r\nHELLO   a BASIC program\r\n\x1a";

class Transfer : public testing::Test {
  protected:
    explicit Transfer(std::vector<std::string> arguments = {}, host::HostOptions options = {})
        : system(std::move(arguments), options) {}
    void SetUp() override { ASSERT_TRUE(system.runUntilSetUp()); }

    handheld::Controller& handheld() { return system.handheld(); }
    testsupport::HandheldScript& script() { return system.script(); }
    std::filesystem::path file(const char* name) const { return system.directory() / name; }

    // Compares the whole content and not just the file's existence, so a file that is only partly
    // written does not end the wait.
    bool runUntilFile(const char* name, const std::string& content) {
        return system.runUntil([&] { return testsupport::readHostFile(file(name)) == content; },
                               std::string("the file ") + name);
    }
    bool runUntilShown(const std::string& text) {
        return system.runUntil([&] { return system.shows(text); }, "the screen shows " + text);
    }
    // A name in the store is not enough: the handheld must also have finished its command, so that
    // a test can read the stored file or type the next line straight away. The store's find gives
    // a negative index for a name it does not have.
    bool runUntilStored(const char* name) {
        return system.runUntil(
            [&] { return handheld().store().find(name) >= 0 && !handheld().busy(); },
            std::string("the handheld stores ") + name);
    }
    // What the PC answers the handheld's SST: its link mode, idle and local
    // once a service is over.
    int linkMode() { return system.askStatus() & testsupport::pcStatus::linkMode; }
    // The mask comes first and the wanted value second. Only the link mode is compared, because
    // the same status also carries the logging and printer flags.
    bool runUntilLinkMode(int mode, const std::string& what) {
        return system.runUntilStatus(testsupport::pcStatus::linkMode, mode, what);
    }
    // A line typed on the handheld's own keyboard.
    void handheldTypes(const char* line) { handheld().typeLine(line); }

    // The framework builds a new fixture for each test, so the key log, the screen and the store
    // hold nothing from another test. Checks such as an empty key log depend on that.
    testsupport::System system;
};

TEST_F(Transfer, UploadKeyTypesTheCopyCommandAndTheTextFileArrivesConverted) {
    system.press(HostKey::f1);
    system.type("README\r");
    ASSERT_TRUE(runUntilFile("README.TEX", readmeText));
    // The file can be complete before the PC has ended the service, so the key log and link mode
    // are read only after this message.
    ASSERT_TRUE(runUntilShown("The PCIBM keyboard is active"));
    const std::string typed(script().keysRead().data(),
                            script().keysRead().data() + script().keysRead().size());
    // The log is compared as a whole, so a stray key before or after the command fails the test as
    // well.
    EXPECT_EQ(typed, "copyREADME to:1\r");
    EXPECT_EQ(linkMode(), core::linkIdleLocal);
}

TEST_F(Transfer, UploadKeyStoresOtherFilesRaw) {
    for (const char* name : {"HELLO", "SCORES"}) {
        system.press(HostKey::f1);
        system.type(std::string(name) + "\r");
        // The extension follows the kind of file: HELLO, a program, becomes HELLO.BAS and SCORES,
        // a data file, becomes SCORES.DAT.
        const std::string dosName = std::string(name) + (name[0] == 'H' ? ".BAS" : ".DAT");
        // Raw means the bytes as stored, header included, where README above loses its header and
        // becomes plain text.
        ASSERT_TRUE(runUntilFile(dosName.c_str(), storedFile(handheld().store(), name))) << name;
    }
}

TEST_F(Transfer, UploadsInARowLeaveOnePrompt) {
    for (const char* name : {"HELLO.BAS", "SCORES.DAT", "README.TEX"}) {
        system.press(HostKey::f1);
        // Types the name up to the dot: for "HELLO.BAS" the dot is at index 5, which gives "HELLO"
        // and Enter. The extension is the PC's to add.
        system.type(std::string(name, 0, std::string(name).find('.')) + "\r");
        // The file is made under the upload's own message, which gives way
        // to the keyboard's when the upload is over.
        ASSERT_TRUE(system.runUntil(
            [&] {
                return std::filesystem::exists(file(name)) &&
                       system.shows("The PCIBM keyboard is active") && !handheld().busy();
            },
            std::string("the upload of ") + name));
        EXPECT_EQ(linkMode(), core::linkIdleLocal) << name;
    }
    // The rows are counted only when the handheld has nothing left to do, since a prompt still on
    // its way would change the result.
    ASSERT_TRUE(system.runUntilHandheldIdle());
    int prompts = 0;
    for (int row = 0; row < machine::Screen::rows; ++row) {
        const std::string text = system.row(row);
        // A row that starts with the prompt must hold nothing else, so a typed command left
        // behind, such as ">copyHELLO to:1", fails here even if the count is right.
        if (!text.empty() && text[0] == '>') {
            ++prompts;
            EXPECT_EQ(text, ">") << "row " << row;
        }
    }
    EXPECT_EQ(prompts, 1) << system.screen();
}

TEST_F(Transfer, UploadOfAFileTheHandheldHasNotIsAborted) {
    system.press(HostKey::f1);
    system.type("NOPE\r");
    ASSERT_TRUE(runUntilShown("ERROR: Transfer Aborted"));
    ASSERT_TRUE(system.runUntilHandheldIdle());
    for (const auto& entry : std::filesystem::directory_iterator(system.directory())) {
        // With a start position of 0, rfind can match only at the beginning, so this rejects the
        // name with whatever extension the PC might have given it.
        EXPECT_NE(entry.path().filename().string().rfind("NOPE", 0), 0u) << entry.path();
    }
    EXPECT_EQ(linkMode(), core::linkIdleLocal);
}

class ConvertingTransfer : public Transfer {
  protected:
    ConvertingTransfer() : Transfer({"-c"}) {}
};

TEST_F(ConvertingTransfer, DataFilesArriveAsTextWithTheConversionOption) {
    system.press(HostKey::f1);
    system.type("SCORES\r");
    // Each string and number of the data file gets a line of its own, in stored order, and the
    // file is named .TEX where the raw upload makes a .DAT.
    ASSERT_TRUE(
        runUntilFile("SCORES.TEX", "ALICE\r\n12.5\r\nBOB\r\n-2.5\r\nPI\r\n3.14159265359\r\n\x1a"));
}

class UnixTextTransfer : public Transfer {
  protected:
    UnixTextTransfer() : Transfer({"-c"}, unixText()) {}

    static host::HostOptions unixText() {
        host::HostOptions options;
        options.text = platform::TextForm::unixLines;
        return options;
    }
};

TEST_F(UnixTextTransfer, TextAndConvertedDataArriveWithUnixLineEndsAndNoCtrlZ) {
    system.press(HostKey::f1);
    system.type("SCORES\r");
    ASSERT_TRUE(runUntilFile("SCORES.TEX", "ALICE\n12.5\nBOB\n-2.5\nPI\n3.14159265359\n"));
    system.press(HostKey::f1);
    system.type("README\r");
    ASSERT_TRUE(runUntilFile("README.TEX",
                             "Files of the simulated handheld:\nREADME  this text\n"
                             "SCORES  a data file: names and numbers\nHELLO   a BASIC program\n"));
}

TEST_F(Transfer, DownloadKeySendsADosTextFileToTheHandheld) {
    // The first line ends in CR LF and the second in LF alone; both have to count as line ends.
    // The name is typed in lower case below, and the handheld stores the file without its
    // extension.
    testsupport::writeHostFile(file("NOTES.TXT"), "line one\r\nline two\n");
    system.press(HostKey::f2);
    system.type("notes.txt\r");
    ASSERT_TRUE(runUntilStored("NOTES"));
    const std::string stored = storedFile(handheld().store(), "NOTES");
    EXPECT_EQ(textLines(stored), (std::vector<std::string>{"line one", "line two"}));
    EXPECT_EQ(handheld::headerType(reinterpret_cast<const std::uint8_t*>(stored.data())),
              handheld::textType);
    ASSERT_TRUE(runUntilShown("The PCIBM keyboard is active"));
}

TEST_F(Transfer, DownloadKeySendsARawFileBackUnchanged) {
    // What an upload of HELLO wrote, under another name.
    const std::string original = storedFile(handheld().store(), "HELLO");
    testsupport::writeHostFile(file("GREET.BAS"), original);
    system.press(HostKey::f2);
    system.type("GREET.BAS\r");
    ASSERT_TRUE(runUntilStored("GREET"));
    // The copy has another name, so the first 10 bytes are left out on both sides and all the rest
    // must agree. substr throws if a stored file is shorter than that.
    EXPECT_EQ(storedFile(handheld().store(), "GREET").substr(10), original.substr(10));
}

TEST_F(Transfer, DownloadOfAMissingFileTypesNothing) {
    system.press(HostKey::f2);
    system.type("NOPE.TXT\r");
    ASSERT_TRUE(runUntilShown("Couldn't read file NOPE.TXT"));
    // The message alone does not prove that no command follows it, so the system runs on for a
    // while before the key log is checked.
    ASSERT_TRUE(system.runTurns(100));
    EXPECT_EQ(script().keysRead().size(), 0);
}

TEST_F(Transfer, SetUpKeyOnItsOwnIsFollowedThroughToKeyset) {
    // Nobody types on the handheld: it does what the PC asks of its user.
    system.press(HostKey::f3);
    ASSERT_TRUE(runUntilStored("KEYSET"));
    ASSERT_TRUE(runUntilLinkMode(core::linkIdleLocal, "the PC idle after KEYSET"));
    const handheld::FileStore& store = handheld().store();
    // This has to be an assertion that stops the test, because a negative index must not reach
    // store.file on the next line.
    ASSERT_GE(store.find("BOOT"), 0);
    EXPECT_EQ(store.file(store.find("BOOT")).type, handheld::basicType);
    EXPECT_EQ(store.file(store.find("KEYSET")).type, handheld::basicType);
    ASSERT_TRUE(system.runUntilHandheldIdle());
    EXPECT_TRUE(system.shows(">RESET SIRAL @ RUN BOOT:PC")) << system.screen();
    EXPECT_EQ(handheld().failedCommands(), 0);
}

// Whatever the PC typed before F3 and the handheld has read (the first
// half of an editing code or of ATTN, a line half typed), the handheld types
// the set-up line on a fresh line, and the set-up runs to its end.
TEST_F(Transfer, SetUpKeyAfterKeysTheHandheldReadIsFollowedThroughToKeyset) {
    for (const char* typedBefore : {"\x1b", "\x1b\x1b", "copy not"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(typedBefore)));
        handheld().store().remove("KEYSET");
        handheld().store().remove("BOOT");
        const int before = script().keysRead().size();
        system.type(typedBefore);
        ASSERT_TRUE(system.runUntil(
            [&] {
                return script().keysRead().size() ==
                       before + static_cast<int>(std::strlen(typedBefore));
            },
            "the handheld reads what was typed"));
        system.press(HostKey::f3);
        ASSERT_TRUE(runUntilStored("KEYSET"));
        ASSERT_TRUE(runUntilLinkMode(core::linkIdleLocal, "the PC idle after KEYSET"));
        EXPECT_EQ(handheld().failedCommands(), 0);
    }
}

TEST_F(Transfer, SetUpKeyOffersBootWhichTheHandheldCopies) {
    // The PC waits inside one pass until the handheld has read the file, so
    // the handheld's command is typed at once.
    system.press(HostKey::f3);
    // The command names only the device; the file's name, BOOT, comes from the PC.
    handheldTypes("copy:1");
    ASSERT_TRUE(runUntilStored("BOOT"));
    EXPECT_TRUE(system.shows("The PCIBM keyboard is active"));
    const handheld::StoredFile& boot = handheld().store().file(handheld().store().find("BOOT"));
    EXPECT_EQ(boot.type, handheld::basicType);
    // The size is exact, so a change to the BOOT file the PC offers has to be followed here.
    EXPECT_EQ(boot.size, 800);
}

TEST_F(Transfer, HandheldPutStoresAFileUnderTheNameItSends) {
    handheldTypes("put HELLO");
    ASSERT_TRUE(runUntilFile("HELLO.BAS", storedFile(handheld().store(), "HELLO")));
    // A second name replaces the one the PC would derive, and its lower case is kept. The text
    // file is still converted, as in an upload by key.
    handheldTypes("put README notes.txt");
    ASSERT_TRUE(runUntilFile("notes.txt", readmeText));
}

TEST_F(Transfer, HandheldGetFetchesAFileFromThePc) {
    testsupport::writeHostFile(file("TODO.TXT"), "buy milk\r\n");
    handheldTypes("get TODO.TXT");
    ASSERT_TRUE(runUntilStored("TODO"));
    // One line only: the closing CR LF must not leave an empty second line in the stored file.
    EXPECT_EQ(textLines(storedFile(handheld().store(), "TODO")),
              std::vector<std::string>{"buy milk"});
    handheldTypes("get NOPE.TXT");
    ASSERT_TRUE(runUntilShown("ERROR: no file NOPE.TXT on the PC"));
}

TEST_F(Transfer, LoopSelectionGoesIntoTheCommandsThePcTypes) {
    handheldTypes("loop 2");
    ASSERT_TRUE(system.runUntilHandheldIdle());
    // Both ends have to be finished with "loop 2" before F1 is pressed, or the upload could start
    // with the old selection.
    ASSERT_TRUE(runUntilLinkMode(core::linkIdleLocal, "the loop selected"));
    system.press(HostKey::f1);
    system.type("HELLO\r");
    ASSERT_TRUE(runUntilFile("HELLO.BAS", storedFile(handheld().store(), "HELLO")));
    const std::string typed(script().keysRead().data(),
                            script().keysRead().data() + script().keysRead().size());
    // The selection adds ":2" to the device, so "to:1" becomes "to:1:2". The "loop 2" line is
    // absent because it came from the handheld's own keyboard, and this log holds the keys read
    // from the PC.
    EXPECT_EQ(typed, "copyHELLO to:1:2\r");
}

TEST_F(Transfer, DisplayLogRecordsWhatTheHandheldShows) {
    handheldTypes("log display.log");
    ASSERT_TRUE(runUntilShown("Display characters being logged to file display.log"));
    EXPECT_TRUE(std::filesystem::exists(file("display.log")));
    EXPECT_EQ(system.askStatus() & testsupport::pcStatus::logging, testsupport::pcStatus::logging);
    script().showText("logged text");
    ASSERT_TRUE(system.runUntil(
        [&] {
            return testsupport::readHostFile(file("display.log")).find("logged text") !=
                   std::string::npos;
        },
        "the text in the log"));
    // Without a file name the command closes the log.
    handheldTypes("log");
    ASSERT_TRUE(system.runUntilStatus(testsupport::pcStatus::logging, 0, "the log is closed"));
    script().showText("not logged");
    // Seeing the text on the screen shows that the PC has already handled it. Without this wait,
    // its absence from the log would prove nothing.
    ASSERT_TRUE(runUntilShown("not logged"));
    EXPECT_EQ(testsupport::readHostFile(file("display.log")).find("not logged"), std::string::npos);
}

TEST_F(Transfer, PrinterModeSendsTheDisplayToThePrinter) {
    handheldTypes("prt on");
    ASSERT_TRUE(runUntilShown("All characters will go to the printer until F5 is pressed"));
    ASSERT_TRUE(system.runUntilStatus(testsupport::pcStatus::printer,
                                      testsupport::pcStatus::printer, "the printer is open"));
    script().showText("on paper");
    ASSERT_TRUE(system.runUntil(
        [&] {
            return testsupport::readHostFile(file("printer.txt")).find("on paper") !=
                   std::string::npos;
        },
        "the text on the printer"));
    // The text goes to the printer in place of the screen, not to both.
    EXPECT_FALSE(system.shows("on paper"));
    handheldTypes("prt off");
    ASSERT_TRUE(system.runUntilStatus(testsupport::pcStatus::printer, 0, "the printer is closed"));
    script().showText("on screen");
    // As with the log, the text has to have arrived on the screen before its absence from the
    // printer file means something.
    ASSERT_TRUE(runUntilShown("on screen"));
    EXPECT_EQ(testsupport::readHostFile(file("printer.txt")).find("on screen"), std::string::npos);
}

TEST_F(Transfer, DosCommandRunsTheProgramTheHandheldNames) {
    // The line is upper-cased; the program is found whatever the case.
    testsupport::writeHostFile(file("MAKE.SH"), "#!/bin/sh\necho \"$@\" > made.txt\n");
    // The script needs execute permission to be started as a program.
    std::filesystem::permissions(file("MAKE.SH"), std::filesystem::perms::owner_all);
    handheldTypes("dos make.sh one two");
    ASSERT_TRUE(runUntilFile("made.txt", "ONE TWO\n"));
    ASSERT_TRUE(runUntilShown("The PCIBM keyboard is active"));
    ASSERT_TRUE(runUntilLinkMode(core::linkIdleLocal, "the PC idle again"));
}

TEST_F(Transfer, RemoteStateTakesFilesAsAStorageDevice) {
    handheldTypes("remote");
    ASSERT_TRUE(runUntilShown("Remote mode: Ready to receive ORVIX files"));
    handheldTypes("copyHELLO to:1");
    ASSERT_TRUE(runUntilFile("HELLO.BAS", storedFile(handheld().store(), "HELLO")));
    ASSERT_TRUE(system.runUntilHandheldIdle());
    // After a file the PC returns to waiting in the remote state and not to idle and local, which
    // it reaches only through the "local" command below.
    ASSERT_TRUE(runUntilLinkMode(core::linkRemoteWaiting, "remote and waiting again"));
    handheldTypes("local");
    ASSERT_TRUE(system.runUntil([&] { return !handheld().holdsRemote() && !handheld().busy(); },
                                "local again"));
    EXPECT_EQ(linkMode(), core::linkIdleLocal);
    EXPECT_TRUE(system.shows("Local mode"));
    EXPECT_TRUE(system.loopStatus().ends_with(" | local")) << system.loopStatus();
}

// A handheld that sets the loop up again in the middle of a transfer, with an
// interface clear, has given the transfer up: the PC aborts it and serves the
// next request. Here the handheld tires of waiting while the PC measures a
// long file, and its next command is "setup": it waits for a file as long as
// the timeout, here the shortest.
class ImpatientHandheld : public Transfer {
  protected:
    ImpatientHandheld() : Transfer({}, shortTimeout()) {}

    static host::HostOptions shortTimeout() {
        host::HostOptions options;
        options.timeout_s = 1;
        return options;
    }
};

TEST_F(ImpatientHandheld, AHandheldThatSetsTheLoopUpMidTransferFindsThePcReady) {
    std::string lines;
    for (int i = 0; lines.size() < 4000000; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    testsupport::writeHostFile(file("BIG.TXT"), lines);
    testsupport::writeHostFile(file("SMALL.TXT"), "after\r\n");
    handheldTypes("get BIG.TXT");
    handheldTypes("setup");
    ASSERT_TRUE(runUntilShown("ERROR: Transfer Aborted"));
    ASSERT_TRUE(system.runUntilSetUp());
    EXPECT_EQ(linkMode(), core::linkIdleLocal);
    handheldTypes("get SMALL.TXT");
    ASSERT_TRUE(runUntilStored("SMALL"));
    EXPECT_EQ(textLines(storedFile(handheld().store(), "SMALL")),
              std::vector<std::string>{"after"});
}

// Names the handheld gives never lead out of the PC's working directory.
TEST_F(Transfer, NamesFromTheHandheldStayInTheWorkingDirectory) {
    const std::filesystem::path above = system.directory().parent_path();
    handheldTypes("put HELLO ../talvor-escaped.bas");
    // Only the last part of the name is used: "../talvor-escaped.bas" ends up as
    // talvor-escaped.bas in the working directory itself.
    ASSERT_TRUE(runUntilFile("talvor-escaped.bas", storedFile(handheld().store(), "HELLO")));
    EXPECT_FALSE(std::filesystem::exists(above / "talvor-escaped.bas"));

    // The same rule with DOS separators: the name sent is ..\..\talvor-escaped.log.
    handheldTypes("log ..\\..\\talvor-escaped.log");
    ASSERT_TRUE(runUntilShown("Display characters being logged to file"));
    EXPECT_TRUE(std::filesystem::exists(file("talvor-escaped.log")));
    EXPECT_FALSE(std::filesystem::exists(above / "talvor-escaped.log"));
    handheldTypes("log");
    ASSERT_TRUE(system.runUntilStatus(testsupport::pcStatus::logging, 0, "the log is closed"));

    testsupport::writeHostFile(file("INSIDE.TXT"), "inside\r\n");
    // A drive letter and a parent directory in front of the name are dropped for reading too, so
    // this finds the INSIDE.TXT written above.
    handheldTypes("get A:\\..\\INSIDE.TXT");
    ASSERT_TRUE(runUntilStored("INSIDE"));
}

// A symbolic link in the working directory that leads out of it is no way
// out: what it reaches is not found, and nothing is written through it.
TEST_F(Transfer, ALinkOutOfTheWorkingDirectoryLeadsNowhere) {
    const std::filesystem::path outside = system.directory() / "outside";
    std::filesystem::create_directory(outside);
    testsupport::writeHostFile(outside / "SECRET.TXT", "secret\r\n");
    std::filesystem::create_directory(file("drive"));
    std::filesystem::current_path(file("drive"));
    std::filesystem::create_directory_symlink(outside, "etcdir");
    std::filesystem::create_symlink("../outside/SECRET.TXT", "LINKED.TXT");
    std::filesystem::create_symlink("../outside/NEW.BAS", "NEW.BAS");
    testsupport::writeHostFile("INSIDE.TXT", "inside\r\n");
    std::filesystem::create_symlink("INSIDE.TXT", "ALIAS.TXT");

    for (const char* name : {"ETCDIR\\SECRET.TXT", "LINKED.TXT"}) {
        handheldTypes((std::string("get ") + name).c_str());
        ASSERT_TRUE(runUntilShown(std::string("ERROR: no file ") + name + " on the PC"));
        EXPECT_EQ(handheld().store().find("SECRET"), -1) << name;
    }
    handheldTypes("get ALIAS.TXT");
    ASSERT_TRUE(runUntilStored("ALIAS")) << "a link that stays inside may be followed";

    for (const char* name : {"NEW.BAS", "etcdir/SECRET.TXT", "LINKED.TXT"}) {
        handheldTypes((std::string("put HELLO ") + name).c_str());
        ASSERT_TRUE(system.runUntilHandheldIdle()) << name;
    }
    EXPECT_EQ(testsupport::namesIn(outside), "SECRET.TXT");
    EXPECT_EQ(testsupport::readHostFile(outside / "SECRET.TXT"), "secret\r\n");
}

// The handheld asks for a file and, while the PC sends it, sends the PC more
// display data than its receive queue holds. The frame the PC cannot take
// stays away; the handheld gives up with an interface clear, which comes
// back, and it sets the loop up again.
TEST_F(Transfer, AnInterfaceClearGetsThroughAFullReceiveQueueDuringADownload) {
    testsupport::writeHostFile(file("LONG.TXT"), std::string(4000, 'x'));
    namespace frames = wire::frames;
    // The request is built frame by frame, because a typed command would wait for the PC's data
    // and not send more of its own. The PC is address 1, which is combined with the command code.
    // This local variable hides the fixture's script(), hence system.script() below.
    std::vector<wire::Frame> script = {wire::commandFrame(frames::TAD | 1),
                                       wire::commandFrame(frames::DDT),
                                       wire::commandFrame(frames::LAD | 1)};
    for (char c : std::string("LONG.TXT\r\n")) {
        script.push_back(wire::dataFrame(static_cast<std::uint8_t>(c)));
    }
    script.push_back(wire::commandFrame(frames::UNL));
    script.push_back(wire::commandFrame(frames::LAD | 1));
    // These follow the second LAD, so they are display data for the PC and not part of the file
    // name, which ended with its CR LF.
    script.insert(script.end(), 200, wire::dataFrame('d'));
    system.script().sendFrames(script.data(), static_cast<int>(script.size()));
    // Looks through all frames the handheld has received so far, so it holds from the moment the
    // clear has gone round the loop.
    const auto clearCameBack = [&] {
        const auto& log = system.script().framesReceived();
        return std::find(log.data(), log.data() + log.size(), wire::commandFrame(frames::IFC)) !=
               log.data() + log.size();
    };
    ASSERT_TRUE(system.runUntil(clearCameBack, "the interface clear comes back"));
    ASSERT_TRUE(system.runUntilSetUp());
    EXPECT_TRUE(system.shows("ERROR: Transfer Aborted")) << system.screen();
    // The same file is fetched again, this time by the handheld's normal command, to show that the
    // full queue left the PC able to send it.
    handheldTypes("get LONG.TXT");
    ASSERT_TRUE(runUntilStored("LONG"));
}

}  // namespace
