/*
 * Checks how a PC file is sent to the handheld, either because the handheld sent its name or
 * because the user typed it at the prompt. Most tests write a file, run transfer::downloadFile
 * once and compare everything the peer received with a 32-byte header and a body built here from
 * the same rules. The two ways in differ when the file is missing: the handheld gets a not-found
 * header, while the user gets a message and nothing goes out on the loop. Later tests cover
 * special files, names with directories, sizes beyond the header's range and aborts.
 */
#include "transfer/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "loop/loop_device.h"
#include "tests/support/odd_files.h"
#include "tests/transfer/transfer_fixture.h"

namespace {

using transfertest::abortCodeOf;
using transfertest::Bytes;
using transfertest::bytesOf;
using transfertest::fileHeader;
using transfertest::Message;
using transfertest::operator+;
using transfertest::textRecord;

// 32 bytes like any header here: ten for the name, two for the type, fourteen zeros, the two
// marker bytes and four zeros. The block count lies within the zeros, so the handheld is told to
// expect no body.
const Bytes notFoundHeader = bytesOf("NOTFOUND  ") + Bytes{0x00, 0x01} + Bytes(14, 0x00) +
                             Bytes{0x80, 0x01} + Bytes(4, 0x00);

// The header the PC builds for a converted text file.
Bytes textHeader(const std::string& name, std::uint32_t blocks) {
    // The header is built with a count of 0, and the four count bytes are then filled in with the
    // highest byte first: 300 blocks become 00 00 01 2C.
    Bytes header = fileHeader(name, 0x0001, 0);
    header[16] = static_cast<std::uint8_t>(blocks >> 24);
    header[17] = static_cast<std::uint8_t>(blocks >> 16);
    header[18] = static_cast<std::uint8_t>(blocks >> 8);
    header[19] = static_cast<std::uint8_t>(blocks);
    return header;
}

// The records, then the end mark and fill up to the block when the records
// do not end on one.
Bytes textBody(const Bytes& records) {
    Bytes body = records;
    if (body.size() % 256 != 0) {
        // Records that end on a block boundary get no end mark, and neither does an empty text,
        // whose body stays empty. Ten bytes of records grow to 12 with the mark and to 256 with
        // the fill; with 254 bytes the mark itself completes the block.
        body = body + Bytes{0xFF, 0xFF};
        body.resize((body.size() + 255) / 256 * 256, 0x00);
    }
    return body;
}

class Download : public transfertest::TransferTest {
  protected:
    // The handheld asks for `name`, as a line, in LinkMode 3.
    Bytes askFor(const std::string& name) {
        // The link mode decides where the name comes from: with linkDownload it is read from the
        // loop, so the line must be queued before the call. Tests of the prompt leave this mode
        // unset and queue an answer instead.
        core::state.linkMode = core::linkDownload;
        peer.send(bytesOf(name + "\r\n"));
        transfer::downloadFile();
        return peer.sent();
    }
};

struct TextCase {
    const char* name;
    std::string file;
    // Without end mark and fill, which textBody adds, so that the block count can be worked out
    // from the size.
    Bytes records;
};

// A line is cut after 1024 bytes of the file, and bytes that are then dropped have still been
// counted. In "1023 characters, CR and LF" the CR is byte 1024, so the LF falls outside the piece;
// it ends that line without producing an empty record, and the odd byte is filled with 0x00 as for
// a last line that has no line feed.
TEST_F(Download, ConvertsADosTextFileToTextRecords) {
    const std::string line1500(1500, 'W');
    // The strings with a NUL inside are given a length, because construction from a plain literal
    // would stop at the NUL.
    const TextCase cases[] = {
        {.name = "lines ended by CR LF",
         .file = "AB\r\nCDE\r\n",
         .records = textRecord("AB") + textRecord("CDE")},
        {.name = "lines ended by LF",
         .file = "AB\nCDE\n",
         .records = textRecord("AB") + textRecord("CDE")},
        {.name = "last line without a line feed",
         .file = "AB\nCDE",
         .records = textRecord("AB") + textRecord("CDE", 0x00)},
        {.name = "empty file", .file = "", .records = {}},
        {.name = "exactly one block",
         .file = std::string(254, 'F') + "\n",
         .records = textRecord(std::string(254, 'F'))},
        {.name = "1500 characters",
         .file = line1500 + "\n",
         .records = textRecord(line1500.substr(0, 1024)) + textRecord(line1500.substr(1024))},
        // The line end right after a line cut at 1024 bytes ends that line.
        {.name = "1024 characters and a line feed",
         .file = std::string(1024, 'K') + "\n",
         .records = textRecord(std::string(1024, 'K'))},
        {.name = "1023 characters, CR and LF",
         .file = std::string(1023, 'K') + "\r\nB\n",
         .records = textRecord(std::string(1023, 'K'), 0x00) + textRecord("B")},
        {.name = "2048 characters, CR and LF, then an empty line",
         .file = std::string(2048, 'K') + "\r\n\r\nB\n",
         .records = textRecord(std::string(1024, 'K')) + textRecord(std::string(1024, 'K')) +
                    textRecord("") + textRecord("B")},
        {.name = "Ctrl-Z inside a line",
         .file = "AB\x1a"
                 "CD\r\n",
         .records = textRecord("AB") + textRecord("CD")},
        {.name = "Ctrl-Z at the start of a line ends the text",
         .file = "AB\n\x1a"
                 "CD\n",
         .records = textRecord("AB")},
        {.name = "an empty line is an empty record",
         .file = "A\n\nB\n",
         .records = textRecord("A") + textRecord("") + textRecord("B")},
        {.name = "carriage returns are dropped anywhere",
         .file = "A\rB\r\r\n\rC\n",
         .records = textRecord("AB") + textRecord("C")},
        {.name = "a last line of carriage returns ends the text",
         .file = "AB\n\r\r",
         .records = textRecord("AB")},
        {.name = "bytes pass unchanged",
         .file = "\x01\xff\t\n",
         .records = textRecord("\x01\xff\t")},
        {.name = "a NUL ends the record's text",
         .file = std::string("AB\0CD\nEF\n", 9),
         .records = textRecord("AB") + textRecord("EF")},
        {.name = "a line that starts with NUL is an empty record",
         .file = std::string("\0CD\r\nEF\n", 9),
         .records = textRecord("") + textRecord("EF")},
        // The skipped rest of a line still counts towards its 1024 bytes.
        {.name = "the rest after a NUL ends at the line's limit",
         .file = "AB" + std::string(1022, '\0') + "CD\n",
         .records = textRecord("AB") + textRecord("CD")},
        {.name = "a line of nothing but NULs ends the text",
         .file = std::string(1500, '\0') + "\nAB\n",
         .records = {}},
    };
    for (const TextCase& c : cases) {
        restart();
        writeFile("NOTES.TXT", bytesOf(c.file));
        const Bytes body = textBody(c.records);
        // The name is asked for in lower case while the file on disk is in upper case. Rounding up
        // gives the count: 10 bytes of records need one block, and an empty file needs none, so
        // its header is sent alone.
        EXPECT_EQ(
            askFor("notes.txt"),
            textHeader("NOTES", static_cast<std::uint32_t>((c.records.size() + 255) / 256)) + body)
            << c.name;
        EXPECT_EQ(core::state.openFile, platform::noFile);
        EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
        const std::vector<Message> expected = {
            {0, "Converting/downloading TEXT file NOTES. (Any key aborts)"},
            {0, "The PC keyboard is active"},
        };
        EXPECT_EQ(messages(), expected) << c.name;
    }
}

// "A.B.BAS" has the extension "B.BAS" when counted from the first dot, so it goes as text, and the
// dot left in its name becomes an X. Dots in a directory part do not count: "SUB.D/README" has no
// extension.
TEST_F(Download, TheExtensionAfterTheFirstDotChoosesRawOrText) {
    struct Case {
        const char* request;
        const char* file;
        bool raw;
        const char* handheldName;
    };
    const Case cases[] = {
        {"PROG.BAS", "PROG.BAS", true, "PROG"},
        {"./PROG.BAS", "PROG.BAS", true, "PROG"},
        {"d:foo.bas", "FOO.BAS", true, "FOO"},
        {"A.B.BAS", "A.B.BAS", false, "AXB"},
        {"NOTES.TEX", "NOTES.TEX", false, "NOTES"},
        {"README", "README", false, "README"},
        {"SUB.D\\PROG.KEY", "SUB.D/PROG.KEY", true, "PROG"},
        {"SUB.D/README", "SUB.D/README", false, "README"},
        {"X.UNK", "X.UNK", true, "X"},
    };
    std::filesystem::create_directory("SUB.D");
    for (const Case& c : cases) {
        restart();
        // The content is a valid raw file in each case, so the choice between raw and text can
        // depend on the name alone.
        const Bytes raw = fileHeader("HANDHELD", 0xE214, 1) + Bytes(256, 'R');
        writeFile(c.file, raw);
        const Bytes sent = askFor(c.request);
        // The checks below read the first twelve bytes, so a shorter answer has to stop the test
        // here.
        ASSERT_GE(sent.size(), 32u) << c.request;
        EXPECT_EQ(std::string(sent.begin(), sent.begin() + 10),
                  (std::string(c.handheldName) + "          ").substr(0, 10))
            << c.request;
        // Byte 11 is the low byte of the type: 0x14 comes from the 0xE214 in the file, 0x01 from a
        // header built for text.
        EXPECT_EQ(sent[11], c.raw ? 0x14 : 0x01) << c.request;
        std::filesystem::remove(c.file);
    }
}

TEST_F(Download, SendsARawFileWithItsHeaderUnderTheHandheldName) {
    // The file carries a count of 0, which is accepted and replaced by the real one. Any other
    // count has to match the size, as the next test shows.
    Bytes file = fileHeader("OLDNAME", 0xE214, 0) + Bytes(300, 'P');
    file[12] = 0x12;  // bytes the PC does not interpret pass unchanged
    file[20] = 0x99;
    file[28] = 0x34;
    writeFile("PROG.BAS", file);
    Bytes expected = file;
    std::copy_n("PROG      ", 10, expected.begin());
    expected[19] = 2;  // 332 bytes fill two blocks
    // The body is filled up with zeros: 300 bytes become 512.
    expected.resize(32 + 512, 0x00);
    EXPECT_EQ(askFor("PROG.BAS"), expected);
    const std::vector<Message> messagesExpected = {
        {0, "Downloading BASIC file PROG: 2 records. (Any key aborts)"},
        {0, "The PC keyboard is active"},
    };
    EXPECT_EQ(messages(), messagesExpected);
    EXPECT_EQ(core::state.openFile, platform::noFile);
}

TEST_F(Download, ARawFileThatIsNoHandheldFileIsRefused) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // The count stays 0 here, so the marker is the sole reason for the refusal.
    Bytes wrongMarker = fileHeader("P", 0xE214, 0) + Bytes(300, 'P');
    wrongMarker[27] = 0x02;
    // The count of 3 is wrong because 300 bytes after the header fill two blocks. A file of 31
    // bytes cannot hold the header whose fields would be checked.
    const Case cases[] = {
        {"block count differs from the size", fileHeader("P", 0xE214, 3) + Bytes(300, 'P')},
        {"wrong marker", wrongMarker},
        {"shorter than a header", Bytes(31, 0x80)},
    };
    for (const Case& c : cases) {
        restart();
        writeFile("PROG.BAS", c.file);
        EXPECT_EQ(askFor("PROG.BAS"), notFoundHeader) << c.name;
        EXPECT_EQ(messages(),
                  (std::vector<Message>{{1, "ERROR: file PROG.BAS was not an ORVIX file"}}))
            << c.name;
        EXPECT_EQ(core::state.openFile, platform::noFile);
    }
}

// The handheld has been told to copy before the check, so the not-found
// header is its answer.
TEST_F(Download, FromTheKeyboardARefusedRawFileIsAnsweredAfterTheCopyCommand) {
    loop::device.ownAddress = 3;
    writeFile("PROG.BAS", fileHeader("P", 0xE214, 3) + Bytes(300, 'P'));
    testsupport::queuePromptAnswer("prog.bas");
    // Once the command is typed the handheld waits for a file, so a refusal has to send it a
    // header as well as tell the user.
    peer.answerCommand(bytesOf("copy:3\r\n"));
    transfer::downloadFile();
    EXPECT_EQ(peer.sent(), bytesOf("copy:3\r") + notFoundHeader);
    EXPECT_EQ(messages(),
              (std::vector<Message>{{1, "ERROR: file PROG.BAS was not an ORVIX file"}}));
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
}

// The count covers the body without the header: 512 bytes are 2 blocks, while the whole file of
// 544 bytes would round up to 3.
TEST_F(Download, ARawFileWithTheRightBlockCountIsSentAsItIs) {
    const Bytes file = fileHeader("P", 0xE208, 2) + Bytes(512, 'L');
    writeFile("KEYS.LEX", file);
    Bytes expected = file;
    std::copy_n("KEYS      ", 10, expected.begin());
    EXPECT_EQ(askFor("KEYS.LEX"), expected);
}

TEST_F(Download, ALongNameIsCutToTenCharactersInTheHeaderOnly) {
    writeFile("ABCDEFGHIJKL.BAS", fileHeader("P", 0xE214, 1) + Bytes(256, 'P'));
    const Bytes sent = askFor("ABCDEFGHIJKL.BAS");
    ASSERT_EQ(sent.size(), 32u + 256u);
    EXPECT_EQ(std::string(sent.begin(), sent.begin() + 10), "ABCDEFGHIJ");
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0].text,
              "Downloading BASIC file ABCDEFGHIJKL: 1 records. (Any key aborts)");
}

TEST_F(Download, ANameWithoutAFileGetsTheNotFoundHeaderWhenTheHandheldAsks) {
    // With remote set, the link goes back to waiting after the answer. The refusals tested above
    // leave remote unset and end in linkIdleLocal.
    loop::device.remote = 1;
    EXPECT_EQ(askFor("NOSUCH.TXT"), notFoundHeader);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
}

TEST_F(Download, FromTheKeyboardTypesTheCopyCommandOnceTheFileIsOpen) {
    loop::device.ownAddress = 3;
    std::strcpy(core::settings.loopSuffix, ":2");
    writeFile("NOTES.TXT", bytesOf("HI\n"));
    testsupport::queuePromptAnswer("notes.txt");
    // The peer answers with the echo of the command, which has to be skipped before the file
    // follows. The command comes first in what was sent, with the suffix right behind the address.
    peer.answerCommand(bytesOf("copy:3:2\r\n"));
    transfer::downloadFile();
    EXPECT_EQ(peer.sent(),
              bytesOf("copy:3:2\r") + textHeader("NOTES", 1) + textBody(textRecord("HI")));
    EXPECT_EQ(testsupport::recordedPrompts(),
              std::vector<std::string>{"Download which file to ORVIX? "});
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
}

TEST_F(Download, FromTheKeyboardAMissingFileIsReportedAndNothingIsTyped) {
    struct Case {
        const char* answer;
        std::vector<Message> messages;
    };
    // The answer ends at its first control byte, so "ab\x01cd" asks for AB. An empty answer shows
    // an empty message and no error.
    const Case cases[] = {
        {"nosuch.txt", {{0, "Couldn't read file NOSUCH.TXT"}}},
        {"ab\x01"
         "cd",
         {{0, "Couldn't read file AB"}}},
        {"", {{0, ""}}},
    };
    for (const Case& c : cases) {
        restart();
        loop::device.remote = 1;
        // A mode other than the idle one is set beforehand, so that the check at the end can tell
        // an untouched mode from one that was reset.
        core::state.linkMode = core::linkRemoteWaiting;
        testsupport::queuePromptAnswer(c.answer);
        transfer::downloadFile();
        EXPECT_TRUE(peer.sent().empty()) << c.answer;
        EXPECT_EQ(messages(), c.messages) << c.answer;
        EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting) << c.answer;
    }
}

TEST_F(Download, AKeyAbortsWhileTheFileWaitsForRoom) {
    writeFile("BIG.TXT", bytesOf(std::string(2000, 'B') + "\n"));
    core::state.linkMode = core::linkDownload;
    peer.send(bytesOf("BIG.TXT\n"));
    // The peer takes the header and 68 bytes of the body, then nothing more. The callback may run
    // repeatedly while the download waits; the test for an empty keyboard keeps it from piling up
    // keys.
    peer.stopTakingAfter(100, [this] {
        if (host->keyboard().empty()) {
            pressKey();
        }
    });
    EXPECT_EQ(abortCodeOf([] { transfer::downloadFile(); }), core::abortTransfer);
    EXPECT_EQ(peer.sent().size(), 100u);
}

TEST_F(Download, DosFileSizeIsTheSizeOnDisk) {
    writeFile("SIZED.BIN", Bytes(1234, 0));
    EXPECT_EQ(transfer::dosFileSize("SIZED.BIN", platform::NameScope::workingDirectory), 1234);
}

}  // namespace

namespace {

// Only regular files are sent: anything else is a name without a file, and
// asking for it never waits.
TEST_F(Download, AFileThatIsNotRegularIsNotFound) {
    using testsupport::OddFile;
    // Opening a FIFO for reading normally blocks until a writer appears, and none exists here, so
    // the kind of file has to be known before such an open.
    const struct {
        const char* name;
        OddFile kind;
    } cases[] = {
        {"FIFO", OddFile::fifo},
        {"directory", OddFile::directory},
        {"device", OddFile::device},
        {"socket", OddFile::socket},
    };
    for (const auto& c : cases) {
        restart();
        testsupport::makeOddFile(c.kind, "ODD.TXT");
        EXPECT_EQ(askFor("odd.txt"), notFoundHeader) << c.name;
        EXPECT_TRUE(messages().empty()) << c.name;

        // The same name now comes from the prompt, where the failure is reported to the user and
        // nothing is typed.
        restart();
        testsupport::queuePromptAnswer("odd.txt");
        transfer::downloadFile();
        EXPECT_TRUE(peer.sent().empty()) << c.name;
        EXPECT_EQ(messages(), (std::vector<Message>{{0, "Couldn't read file ODD.TXT"}})) << c.name;
        std::filesystem::remove("ODD.TXT");
    }
}

TEST_F(Download, TheUsersDeviceNameIsNotFoundEither) {
    // The name is shown in upper case. The device itself would supply zeros without end if it were
    // read as a file.
    testsupport::queuePromptAnswer("/dev/zero");
    transfer::downloadFile();
    EXPECT_TRUE(peer.sent().empty());
    EXPECT_EQ(messages(), (std::vector<Message>{{0, "Couldn't read file /DEV/ZERO"}}));
}

// A name from the loop is looked up in the working directory, the drive's
// root, wherever it points.
TEST_F(Download, ALoopNameIsLookedUpInTheWorkingDirectory) {
    std::filesystem::create_directory("work");
    writeFile("OUTSIDE.TXT", bytesOf("secret\n"));
    writeFile("work/INSIDE.TXT", bytesOf("HI\n"));
    // The parent now holds OUTSIDE.TXT, a real file, so the not-found answers below come from the
    // way the name is resolved and not from its absence.
    std::filesystem::current_path("work");
    const char* outside[] = {"../OUTSIDE.TXT", "..\\OUTSIDE.TXT", "A:..\\OUTSIDE.TXT"};
    for (const char* name : outside) {
        restart();
        EXPECT_EQ(askFor(name), notFoundHeader) << name;
    }
    // A leading slash, a drive letter and any ".." at the root lead back to the working directory:
    // "..\..\INSIDE.TXT" is looked up as INSIDE.TXT.
    const char* inside[] = {"\\INSIDE.TXT", "/inside.txt", "C:\\..\\INSIDE.TXT",
                            "..\\..\\INSIDE.TXT"};
    for (const char* name : inside) {
        restart();
        EXPECT_EQ(askFor(name), textHeader("INSIDE", 1) + textBody(textRecord("HI"))) << name;
    }
}

// 3221225472 bytes, more than a signed 32-bit number holds, so the shift has to be done in 64
// bits.
constexpr std::int64_t threeGigabytes = std::int64_t{3} << 30;

void makeSparse(const char* name, std::int64_t size) {
    // The unnamed stream creates an empty file and closes it at the end of the statement;
    // resize_file needs an existing file and extends it with zeros.
    std::ofstream{name, std::ios::binary};
    std::filesystem::resize_file(name, static_cast<std::uintmax_t>(size));
}

// A file whose header could not say its size is refused with a message and
// the not-found header, before any of it is queued.
TEST_F(Download, AFileTooLargeForTheHeaderIsRefused) {
    struct Case {
        const char* name;
        const char* file;
        bool text;
        // Makes the file inside the loop, after restart(). Two cases share the name BIG.BAS, so
        // the file is removed at the end of each pass.
        std::function<void()> make;
    };
    // Records of 4 bytes each: one more line than 65535 blocks hold.
    const std::string overFull(2 * (65535 * 64 + 1), 'A');
    const Case cases[] = {
        {"3 GB raw file", "BIG.BAS", false, [] { makeSparse("BIG.BAS", threeGigabytes); }},
        {"raw file one block too long", "BIG.BAS", false,
         [] { makeSparse("BIG.BAS", 32 + std::int64_t{65536} * 256); }},
        {"text needing 65536 blocks", "BIG.TXT", true,
         [&] {
             std::string lines = overFull;
             // The odd positions become line feeds, which turns the run of letters into lines of
             // one character.
             for (std::size_t i = 1; i < lines.size(); i += 2) {
                 lines[i] = '\n';
             }
             writeFile("BIG.TXT", bytesOf(lines));
         }},
    };
    for (const Case& c : cases) {
        restart();
        c.make();
        EXPECT_EQ(askFor(c.file), notFoundHeader) << c.name;
        std::vector<Message> expected;
        // The number of text blocks is known after the first pass over the file, when the progress
        // message is already shown. A raw file is judged by its size on disk, before such a
        // message.
        if (c.text) {
            expected.push_back({0, "Converting/downloading TEXT file BIG. (Any key aborts)"});
        }
        expected.push_back(
            {1, std::string("ERROR: file ") + c.file + " is too large for the ORVIX"});
        EXPECT_EQ(messages(), expected) << c.name;
        EXPECT_EQ(core::state.openFile, platform::noFile);
        std::filesystem::remove(c.file);
    }
}

// A sparse text file holds only NULs: its first line ends the text at once.
TEST_F(Download, ASparseTextFileEndsAtItsFirstLine) {
    makeSparse("SPARSE.TXT", threeGigabytes);
    // Zero blocks and no body follow from an empty text, however large the file is on disk.
    EXPECT_EQ(askFor("SPARSE.TXT"), textHeader("SPARSE", 0));
}

// The first pass over a long text file serves the loop and the keyboard as
// the second does: a key pressed then aborts before anything is queued.
TEST_F(Download, AKeyAbortsWhileTheFileIsMeasured) {
    // 409600 characters without a line feed, which the conversion has to cut into 400 pieces of
    // 1024 bytes.
    writeFile("LONG.TXT", bytesOf(std::string(400 * 1024, 'L')));
    core::state.linkMode = core::linkDownload;
    peer.send(bytesOf("LONG.TXT\n"));
    peer.stopTakingAfter(0, [this] {
        if (host->keyboard().empty()) {
            pressKey();
        }
    });
    EXPECT_EQ(abortCodeOf([] { transfer::downloadFile(); }), core::abortTransfer);
    // The header contains the block count, which is not known until the first pass has finished.
    // An empty queue therefore places the abort in that pass.
    EXPECT_TRUE(loop::sendQueue.isEmpty()) << "the header waits for the second pass";
}

}  // namespace
