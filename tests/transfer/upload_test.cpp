/*
 * Runs uploadFile() and writeOrAbort() against a scripted handheld and checks the file on disk,
 * the final link mode, the messages and the bytes left unread. The link mode set before the call
 * picks the way in: a header at once, a name line before the header, or, when idle, a prompt and a
 * typed copy command. The handheld's bytes are queued first, because the peer delivers them while
 * the call polls. Many cases add a marker such as NEXT after the file, which must still be unread
 * afterwards: too few or too many bytes taken would change it. The later tests keep names from the
 * loop inside the working directory.
 */
#include "transfer/upload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "loop/loop_device.h"
#include "tests/support/odd_files.h"
#include "tests/transfer/transfer_fixture.h"

namespace {

using transfertest::abortCodeOf;
using transfertest::Bytes;
using transfertest::bytesOf;
using transfertest::operator+;
using transfertest::fileHeader;
using transfertest::inBlocks;
using transfertest::Message;
using transfertest::textRecord;

constexpr std::uint16_t basicType = 0xE214;
constexpr std::uint16_t textType = 0x0001;
constexpr std::uint16_t dataType = 0xE0F0;

// Stands where a record's length would be and ends the text; whatever follows it in the blocks is
// skipped.
const Bytes endMark = {0xFF, 0xFF};

// Bytes 0 to 255 repeated: every block differs from a block of fill.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Seven is odd, so a run of 256 bytes holds each value once, and i / 256 shifts every
        // further block by one: block 0 starts with 0, block 1 with 1. A block lost, doubled or
        // swapped therefore changes the contents.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// Limits the size of files this process writes, so that writes fail or fall
// short as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write return an error, so this must come before the limit is lowered.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit is restored before the signal handler, so at no moment is the limit low with
        // the default handler in place.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

  private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

class Upload : public transfertest::TransferTest {
  protected:
    // Uploads `file` as if the handheld had started the transfer: its header comes first, with no
    // prompt, command or name line before it.
    void receiveInRemoteState(const Bytes& file) {
        core::state.linkMode = core::linkRemoteReceive;
        peer.send(file);
        transfer::uploadFile();
    }
};

TEST_F(Upload, StoresARawFileByteForByteUnderTheNameFromItsHeader) {
    const Bytes file = fileHeader("PROG", basicType, 2) + pattern(512);
    receiveInRemoteState(file);
    // The stored file starts with the 32-byte header, which lets a later download restore the file
    // with its type.
    EXPECT_EQ(readFile("PROG.BAS"), file);
    EXPECT_EQ(readFile("PROG.BAS").size(), 32u + 512u);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    // The "records" in the message are the blocks of 256 bytes counted in the header, here 2, not
    // records of the file's contents.
    const std::vector<Message> expected = {
        {0, "Uploading BASIC file PROG.BAS: 2 records.  (Any key aborts)"},
        {0, "The PC keyboard is active"},
    };
    EXPECT_EQ(messages(), expected);
}

// Conversion leaves types other than TEXT and DATA raw: ODD and KEYS are stored unchanged although
// the flag is set. EMPTY has no blocks, so its file is the header alone.
TEST_F(Upload, RawFilesOfOtherTypes) {
    struct Case {
        const char* name;
        std::uint16_t type;
        int blocks;
        int convertData;
        const char* dosName;
    };
    const Case cases[] = {
        {"EMPTY", basicType, 0, 0, "EMPTY.BAS"},
        {"ADDR", dataType, 1, 0, "ADDR.DAT"},
        {"ODD", 0x4321, 1, 1, "ODD.unk"},
        {"KEYS", 0xE20C, 3, 1, "KEYS.KEY"},
    };
    for (const Case& c : cases) {
        restart();
        const Bytes file = fileHeader(c.name, c.type, static_cast<std::uint16_t>(c.blocks)) +
                           pattern(static_cast<std::size_t>(c.blocks) * 256);
        // Set after restart(), which loads the program state afresh.
        core::settings.conversionFlag = c.convertData;
        receiveInRemoteState(file);
        EXPECT_EQ(readFile(c.dosName), file) << c.dosName;
    }
}

TEST_F(Upload, ReturnsToRemoteWaitingWhenTheRemoteFlagIsSet) {
    // This flag decides where a finished upload leaves the link: waiting for the remote side when
    // set, idle and local when clear.
    loop::device.remote = 1;
    receiveInRemoteState(fileHeader("A", basicType, 0));
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
}

struct TextCase {
    const char* name;
    int blocks;
    Bytes body;  // filled up to the blocks
    std::string text;
};

// A record is a two-byte length, the text and a fill byte after odd text. Conversion ends at the
// end mark or with the last block, and 0x1A closes the file even when there was no text. A length
// of 0x01F0, 496 bytes, in a single block is cut to the 254 bytes that are left. Records may cross
// blocks: 300 characters take 302 bytes. Control characters inside a record, 0x1A included, are
// copied as they are.
TEST_F(Upload, ConvertsTextRecordsToLinesEndedByCarriageReturnAndLineFeed) {
    const std::string long300(300, 'L');
    const TextCase cases[] = {
        {.name = "records and end mark",
         .blocks = 1,
         .body = textRecord("ABC") + textRecord("") + textRecord("DE") + endMark,
         .text = "ABC\r\n\r\nDE\r\n\x1a"},
        {.name = "end mark first",
         .blocks = 2,
         .body = endMark + textRecord("HIDDEN"),
         .text = "\x1a"},
        {.name = "no blocks", .blocks = 0, .body = {}, .text = "\x1a"},
        {.name = "length beyond the blocks",
         .blocks = 1,
         .body = Bytes{0x01, 0xF0} + Bytes(254, 'T'),
         .text = std::string(254, 'T') + "\r\n\x1a"},
        {.name = "record longer than a block",
         .blocks = 2,
         .body = textRecord(long300) + textRecord("X") + endMark,
         .text = long300 + "\r\nX\r\n\x1a"},
        {.name = "odd record longer than a block",
         .blocks = 2,
         .body = textRecord(std::string(257, 'O')) + textRecord("Y"),
         .text = std::string(257, 'O') + "\r\nY\r\n\x1a"},
        {.name = "records fill the block",
         .blocks = 1,
         .body = textRecord(std::string(126, 'A')) + textRecord("B") +
                 textRecord(std::string(122, 'C')),
         .text = std::string(126, 'A') + "\r\nB\r\n" + std::string(122, 'C') + "\r\n\x1a"},
        {.name = "bytes pass unchanged",
         .blocks = 1,
         .body = textRecord("\x01\x1a\r\xff") + endMark,
         .text = "\x01\x1a\r\xff\r\n\x1a"},
    };
    for (const TextCase& c : cases) {
        restart();
        // AFTER stands right behind the last block. The blocks have to be taken in full even if
        // the end mark comes early, as in "end mark first", where most of two blocks is still to
        // come.
        receiveInRemoteState(fileHeader("NOTES", textType, static_cast<std::uint16_t>(c.blocks)) +
                             inBlocks(c.body, static_cast<std::size_t>(c.blocks)) +
                             bytesOf("AFTER"));
        EXPECT_EQ(readFile("NOTES.TEX"), bytesOf(c.text)) << c.name;
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages()[0].text, "Uploading/converting TEXT file NOTES.TEX: " +
                                          std::to_string(c.blocks) + " records.  (Any key aborts)");
        EXPECT_EQ(unread(), bytesOf("AFTER")) << c.name << ": exactly the blocks are taken";
    }
}

// In this mode the bytes before the header, up to the line feed, are the DOS name, without the
// carriage return. Name and type in the header then have no say: "sub.dir" gets no .BAS added.
TEST_F(Upload, ANameLineGivesTheDosNameAsReceived) {
    core::state.linkMode = core::linkUploadNamed;
    const Bytes file = fileHeader("IGNORED", basicType, 1) + pattern(256);
    peer.send(bytesOf("sub.dir\r\n") + file);
    transfer::uploadFile();
    EXPECT_EQ(readFile("sub.dir"), file);
    EXPECT_FALSE(exists("IGNORED.BAS"));
}

// The command joins "copy", the first word of the answer, " to:", the PC's address 12 and the
// suffix ":2". Further words of the answer are dropped.
TEST_F(Upload, FromTheKeyboardTypesTheCopyCommandFirst) {
    loop::device.ownAddress = 12;
    std::strcpy(core::settings.loopSuffix, ":2");
    testsupport::queuePromptAnswer("abc more words");
    const Bytes file = fileHeader("abc", basicType, 1) + pattern(256);
    // The peer holds its answer until it has taken the carriage return. The answer begins with the
    // echoed command line, which has to be skipped before the header is read.
    peer.answerCommand(bytesOf("copyabc to:12:2\r\n") + file);
    transfer::uploadFile();
    EXPECT_EQ(peer.sent(), bytesOf("copyabc to:12:2\r"));
    EXPECT_EQ(readFile("abc.BAS"), file);
    ASSERT_EQ(testsupport::recordedPrompts().size(), 1u);
    EXPECT_EQ(testsupport::recordedPrompts()[0], "Upload which file to PC? ");
    ASSERT_GE(messages().size(), 2u);
    EXPECT_EQ(messages()[0], (Message{1, "Sending Command to ORVIX..."}));
}

TEST_F(Upload, AnEmptyAnswerDoesNothingButClearTheMessageLine) {
    loop::device.remote = 1;
    core::state.linkMode = core::linkRemoteWaiting;
    testsupport::queuePromptAnswer("");
    // With an empty answer the upload ends before it has any effect: nothing is sent, no file is
    // created, and the link mode stays as it was.
    transfer::uploadFile();
    EXPECT_TRUE(peer.sent().empty());
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
    EXPECT_EQ(messages(), (std::vector<Message>{{0, ""}}));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

// The escape sequence and message are 18 bytes, fewer than a header's 32, so waiting for a
// complete header would never end. The text has to be recognised as display output, and before a
// file is created.
TEST_F(Upload, DisplayOutputInsteadOfAHeaderAborts) {
    core::state.linkMode = core::linkRemoteReceive;
    peer.send(bytesOf("\033EFile not found\r\n"));
    EXPECT_EQ(abortCodeOf([] { transfer::uploadFile(); }), core::abortTransfer);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

// The header promises a block that never comes; the key already pressed is what ends the wait.
TEST_F(Upload, AKeyAbortsTheTransfer) {
    core::state.linkMode = core::linkRemoteReceive;
    peer.send(fileHeader("A", basicType, 1));
    pressKey();
    EXPECT_EQ(abortCodeOf([] { transfer::uploadFile(); }), core::abortTransfer);
}

struct FailureCase {
    const char* name;
    const char* dosName;
    std::uint16_t type;
    int convertData;
    rlim_t sizeLimit;
    // Size of the file left on disk. The limit of 300 falls 12 bytes into the second block, as
    // header and first block take 32 + 256 = 288, and those 300 bytes stay.
    std::size_t bytesKept;
};

// After a failed create or write the rest of the file is taken from the loop,
// so that what follows it is not mistaken for display output.
TEST_F(Upload, ADiskFailureDrainsTheRestOfTheFileThenAborts) {
    const rlim_t noLimit = RLIM_INFINITY;
    const FailureCase cases[] = {
        {.name = "cannot create",
         .dosName = "missing/OUT.BAS",
         .type = basicType,
         .convertData = 0,
         .sizeLimit = noLimit,
         .bytesKept = 0},
        {.name = "raw write fails",
         .dosName = "OUT.BAS",
         .type = basicType,
         .convertData = 0,
         .sizeLimit = 0,
         .bytesKept = 0},
        {.name = "raw write falls short",
         .dosName = "OUT.BAS",
         .type = basicType,
         .convertData = 0,
         .sizeLimit = 300,
         .bytesKept = 300},
        {.name = "text write fails",
         .dosName = "OUT.TEX",
         .type = textType,
         .convertData = 0,
         .sizeLimit = 0,
         .bytesKept = 0},
        {.name = "data write fails",
         .dosName = "OUT.TEX",
         .type = dataType,
         .convertData = 1,
         .sizeLimit = 0,
         .bytesKept = 0},
    };
    for (const FailureCase& c : cases) {
        restart();
        core::settings.conversionFlag = c.convertData;
        core::state.linkMode = core::linkUploadNamed;
        // Each body is four blocks long whatever its type, so the same amount has to be drained.
        // Text and data need contents that produce output, or there would be no write to fail.
        Bytes body =
            c.type == basicType ? pattern(4 * 256) : inBlocks(textRecord("ABC") + endMark, 4);
        if (c.type == dataType) {
            body = inBlocks(Bytes{0x6F, 0x03, 0x00, 'A', 'B', 'C', 0xFF}, 4);
        }
        Bytes header = fileHeader("X", c.type, 4, 1, 200);
        // The name line ends with a line feed alone here; the carriage return before it is
        // optional.
        peer.send(bytesOf(std::string(c.dosName) + "\n") + header + body + bytesOf("NEXT"));
        int code = 0;
        {
            // The inner scope lifts the limit before the checks, so the next case starts with
            // normal writes.
            FileSizeLimit limit(c.sizeLimit);
            code = abortCodeOf([] { transfer::uploadFile(); });
        }
        EXPECT_EQ(code, core::abortDiskWrite) << c.name;
        // The loop has to stand exactly behind the fourth block even when the file could not be
        // created at all.
        EXPECT_EQ(unread(), bytesOf("NEXT")) << c.name;
        if (c.sizeLimit != noLimit) {
            EXPECT_EQ(readFile(c.dosName).size(), c.bytesKept)
                << c.name << ": what was written stays";
        }
    }
}

// The arguments are the bytes, their count, and how many bytes to take from the loop should the
// write fail. The first call succeeds and leaves the loop alone.
TEST_F(Upload, WriteOrAbortWritesOrDrainsTheGivenCount) {
    core::state.openFile = platform::createFile("LOG.TXT");
    transfer::writeOrAbort("ABC", 3, 10);
    peer.send(bytesOf("0123456789REST"));
    {
        // The file already holds three bytes, so a limit of 3 makes the next byte fail. The ten
        // digits are then drained and REST stays.
        FileSizeLimit limit(3);
        EXPECT_EQ(abortCodeOf([] { transfer::writeOrAbort("D", 1, 10); }), core::abortDiskWrite);
    }
    EXPECT_EQ(unread(), bytesOf("REST"));
    // The abort leaves the file open, so the test closes it and clears the slot before reading it
    // back.
    platform::closeFile(core::state.openFile);
    core::state.openFile = platform::noFile;
    EXPECT_EQ(readFile("LOG.TXT"), bytesOf("ABC"));
}

// Log and transfer share the one slot core::state.openFile. The upload closes the log and switches
// it off, and the log keeps the six bytes written before; none of the upload ends up in it.
TEST_F(Upload, ATransferTakesTheOpenFileFromTheDisplayLog) {
    core::state.openFile = platform::createFile("DISPLAY.LOG");
    core::state.logState = core::logActive;
    transfer::writeOrAbort("LOGGED", 6, 0);
    receiveInRemoteState(fileHeader("PROG", basicType, 0));
    EXPECT_EQ(core::state.logState, core::logOff);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(readFile("DISPLAY.LOG"), bytesOf("LOGGED"));
    EXPECT_EQ(readFile("PROG.BAS").size(), 32u);
}

// A log whose new name is still awaited holds the slot too: its handle is
// closed, not lost, and the new name still opens the next log.
TEST_F(Upload, ATransferClosesALogThatAwaitsItsNewName) {
    const platform::FileHandle log = platform::createFile("DISPLAY.LOG");
    core::state.openFile = log;
    core::state.logState = core::logNameAwaited;
    receiveInRemoteState(fileHeader("PROG", basicType, 0));
    // A write through the old handle must fail, which shows that it was closed and not merely
    // forgotten when the slot was reused.
    EXPECT_EQ(platform::writeFile(log, "X", 1), -1) << "the old log is closed";
    // Unlike an active log, this state survives the upload, because the name still to come opens a
    // new file and does not need the old one.
    EXPECT_EQ(core::state.logState, core::logNameAwaited);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_EQ(readFile("PROG.BAS").size(), 32u);
}

}  // namespace

namespace {

// The file is 32 + 64 * 256 = 16416 bytes. The limit of 4096 falls inside the sixteenth block,
// since header and fifteen blocks make 3872. The bytes before the limit stay on disk, and the
// remaining blocks are still drained.
TEST_F(Upload, AFileBeyondTheFileSizeLimitIsAFailedWriteAndTheRestIsDrained) {
    const Bytes file = fileHeader("BIG", basicType, 64) + pattern(64 * 256);
    int code = 0;
    {
        const testsupport::FileSizeLimit limit(4096);
        core::state.linkMode = core::linkRemoteReceive;
        peer.send(file + bytesOf("NEXT"));
        code = abortCodeOf([] { transfer::uploadFile(); });
    }
    EXPECT_EQ(code, core::abortDiskWrite);
    EXPECT_EQ(unread(), bytesOf("NEXT"));
    EXPECT_EQ(readFile("BIG.BAS"), Bytes(file.begin(), file.begin() + 4096));
}

// Names from the loop, in a header or a name line, never lead out of the
// working directory; the directory above it stays as it was.
class ConfinedUpload : public Upload {
  protected:
    void SetUp() override {
        Upload::SetUp();
        std::filesystem::create_directory("work");
        // The program now works one level below the temporary directory, so a file that escaped
        // upwards would appear beside "work" and change the result of above().
        std::filesystem::current_path("work");
    }
    std::string above() const { return testsupport::namesIn(directory.path); }
};

// Separators and colons in a header name are replaced, not followed: "C:\X" becomes C__X.BAS, a
// plain file name in the working directory.
TEST_F(ConfinedUpload, AHeaderNameIsWrittenInsideUnderASafeName) {
    const struct {
        const char* headerName;
        const char* dosName;
    } cases[] = {
        {"../../ab", ".._.._ab.BAS"},
        {"..\\..\\ab", ".._.._ab.BAS"},
        {"/tmp/X", "_tmp_X.BAS"},
        {"C:\\X", "C__X.BAS"},
    };
    for (const auto& c : cases) {
        restart();
        const Bytes file = fileHeader(c.headerName, basicType, 1) + pattern(256);
        receiveInRemoteState(file);
        EXPECT_EQ(readFile(c.dosName), file) << c.headerName;
        EXPECT_EQ(above(), "work") << c.headerName;
    }
}

// A name line may hold a path, so its separators keep their meaning, unlike those of a header
// name. Drive and leading separator lead to the working directory, and ".." cannot climb above it,
// so each of these names ends at OUT.BAS.
TEST_F(ConfinedUpload, ANameLineIsTakenFromTheWorkingDirectoryAsTheDrivesRoot) {
    const char* names[] = {"../OUT.BAS",  "..\\..\\OUT.BAS", "/OUT.BAS",          "\\OUT.BAS",
                           "A:\\OUT.BAS", "C:..\\OUT.BAS",   "X\\..\\..\\OUT.BAS"};
    for (const char* name : names) {
        restart();
        // The cases write the same bytes to the same name. Without this, the file of the case
        // before would satisfy the check even if nothing was written.
        std::filesystem::remove("OUT.BAS");
        core::state.linkMode = core::linkUploadNamed;
        const Bytes file = fileHeader("IGNORED", basicType, 1) + pattern(256);
        peer.send(bytesOf(std::string(name) + "\r\n") + file);
        transfer::uploadFile();
        EXPECT_EQ(readFile("OUT.BAS"), file) << name;
        EXPECT_EQ(testsupport::namesIn("."), "OUT.BAS") << name;
        EXPECT_EQ(above(), "work") << name;
    }
}

// "/tmp/X" means tmp/X below the working directory. That directory does not exist there and is not
// created, so the create fails, and header and block are still taken from the loop.
TEST_F(ConfinedUpload, ANameLineIntoAMissingDirectoryFailsInside) {
    core::state.linkMode = core::linkUploadNamed;
    peer.send(bytesOf("/tmp/X\r\n") + fileHeader("IGNORED", basicType, 1) + pattern(256) +
              bytesOf("NEXT"));
    EXPECT_EQ(abortCodeOf([] { transfer::uploadFile(); }), core::abortDiskWrite);
    EXPECT_EQ(unread(), bytesOf("NEXT"));
    EXPECT_TRUE(std::filesystem::is_empty("."));
    EXPECT_EQ(above(), "work");
}

// Opening a FIFO for writing normally blocks until a reader opens it, which would hang the
// transfer. The create has to fail at once instead, and the rest is drained as after other disk
// failures.
TEST_F(Upload, ANameLineOfAFifoFailsWithoutWaiting) {
    ASSERT_EQ(mkfifo("PIPE", 0600), 0);
    core::state.linkMode = core::linkUploadNamed;
    peer.send(bytesOf("pipe\r\n") + fileHeader("IGNORED", basicType, 1) + pattern(256) +
              bytesOf("NEXT"));
    EXPECT_EQ(abortCodeOf([] { transfer::uploadFile(); }), core::abortDiskWrite);
    EXPECT_EQ(unread(), bytesOf("NEXT"));
    // The name line says "pipe" in lower case, yet no second file appears beside PIPE, and the
    // FIFO itself is not replaced.
    EXPECT_EQ(testsupport::namesIn("."), "PIPE");
}

}  // namespace
