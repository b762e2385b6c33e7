/*
 * Runs the DOS-style file calls of the platform layer against real files in a temporary directory,
 * then checks the outcome from the host side. Relative names work because the test's directory is
 * also the working directory, so a fixture's files and the names under test meet there. Most
 * checks go through two small helpers that open, transfer and close in one step, while tests of
 * handles, seeking and failing writes make the calls themselves. Later fixtures extend the first
 * one with a printer, with a drive holding links, or with files that are not regular. The name
 * scope decides the rules: host names may lead anywhere, working-directory names must stay inside.
 */
#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "platform/dos_names.h"
#include "platform/host.h"
#include "platform/open_beneath.h"
#include "tests/support/case_names.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/odd_files.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/temp_directory.h"

namespace {

using platform::FileHandle;
using platform::noFile;
using testsupport::namesIn;
using testsupport::readHostFile;
using testsupport::ScopedVariable;
using testsupport::TempDirectory;
using testsupport::writeHostFile;

// A file that cannot be opened gives the marker "<no file>", so it stays distinct from an existing
// empty file, which gives an empty string.
std::string readAllIn(const char* name, platform::NameScope scope) {
    const FileHandle file = platform::openFileForReading(name, scope);
    if (file == noFile) {
        return "<no file>";
    }
    std::string content;
    char buffer[64];
    int got = 0;
    // Both 0 at the end of the file and -1 on an error end the loop, so a failing read shows up as
    // content that is too short. A file of 260 bytes takes four full buffers, a rest of 4 bytes
    // and a last read of 0.
    while ((got = platform::readFile(file, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    platform::closeFile(file);
    return content;
}

std::string readAll(const char* name) {
    return readAllIn(name, platform::NameScope::host);
}

// False means that the file could not be created or that fewer bytes were accepted than given. The
// handle is closed before the count is compared, so a failed write does not keep its table entry.
bool writeAll(const char* name, const std::string& content) {
    const FileHandle file = platform::createFile(name);
    if (file == noFile) {
        return false;
    }
    const int written = platform::writeFile(file, content.data(), static_cast<int>(content.size()));
    platform::closeFile(file);
    return written == static_cast<int>(content.size());
}

// The base of the fixtures here. Each test gets its own directory object, so listing "." shows
// just what that test made.
class DosFilesTest : public testing::Test {
  protected:
    TempDirectory directory;
};

// What expected means depends on the suite: the content read back for the lookup tests, the
// resulting host path for the confined names.
struct NameCase {
    const char* dosName;
    const char* expected;
};

// GoogleTest finds this function through the namespace of NameCase, so the two have to stay
// together. It prints the DOS name without the expected value.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << testsupport::nameOf(c.dosName);
}

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring in beside the one from DosFilesTest.
class DosNameLookupTest : public DosFilesTest, public testing::WithParamInterface<NameCase> {};

TEST_P(DosNameLookupTest, FindsTheHostFile) {
    // The host names mix upper and lower case, so a name in one case throughout can be found only
    // by a lookup that ignores case, in the directories as well as in the last part.
    std::filesystem::create_directories("Sub/Deeper");
    writeHostFile("Data.Txt", "top");
    writeHostFile("Sub/Deeper/File.BAS", "deep");
    EXPECT_EQ(readAll(GetParam().dosName), GetParam().expected);
}

// Drive letters a, c and d lead to the same working directory, a trailing colon is dropped, and
// both kinds of slash separate, even doubled. In ".\SUB\..\sub\deeper\FILE.bas" the step back
// cancels SUB before sub is entered again. The last four cases find no file: a missing name, a
// missing directory on the way, a directory in place of a file, and the empty name.
INSTANTIATE_TEST_SUITE_P(
    Names, DosNameLookupTest,
    testing::Values(NameCase{.dosName = "Data.Txt", .expected = "top"},
                    NameCase{.dosName = "DATA.TXT", .expected = "top"},
                    NameCase{.dosName = "data.txt", .expected = "top"},
                    NameCase{.dosName = "a:data.txt", .expected = "top"},
                    NameCase{.dosName = "C:\\DATA.TXT", .expected = "top"},
                    NameCase{.dosName = "data.txt:", .expected = "top"},
                    NameCase{.dosName = "SUB\\DEEPER\\FILE.BAS", .expected = "deep"},
                    NameCase{.dosName = "sub/deeper/file.bas", .expected = "deep"},
                    NameCase{.dosName = "d:\\sub\\\\Deeper/file.bas", .expected = "deep"},
                    NameCase{.dosName = ".\\SUB\\..\\sub\\deeper\\FILE.bas", .expected = "deep"},
                    NameCase{.dosName = "missing.txt", .expected = "<no file>"},
                    NameCase{.dosName = "sub\\missing\\file.bas", .expected = "<no file>"},
                    NameCase{.dosName = "SUB", .expected = "<no file>"},
                    NameCase{.dosName = "", .expected = "<no file>"}),
    testsupport::ByPrinted());

// Needs a host file system that tells case apart, since both files must exist side by side. For
// "Abc" the expected choice is ABC, which comes before abc in byte order.
TEST_F(DosFilesTest, AnExactMatchWinsOverACaseVariant) {
    writeHostFile("abc", "lower");
    writeHostFile("ABC", "upper");
    EXPECT_EQ(readAll("abc"), "lower");
    EXPECT_EQ(readAll("ABC"), "upper");
    // Neither matches exactly: the choice does not change from run to run.
    EXPECT_EQ(readAll("Abc"), "upper");
}

TEST_F(DosFilesTest, AnAbsoluteHostPathIsFound) {
    writeHostFile("Here.txt", "absolute");
    // The directory part is spelled as on the host and the last part is not, so an absolute path
    // has to go through the same case-blind search as a relative one.
    const std::string name = (directory.path / "HERE.TXT").string();
    EXPECT_EQ(readAll(name.c_str()), "absolute");
}

TEST_F(DosFilesTest, CreateReplacesACaseVariantAndKeepsTheNewName) {
    writeHostFile("NOTES.TXT", "old and longer");
    ASSERT_TRUE(writeAll("notes.txt", "new"));
    // One name in the listing proves that the old variant is gone. Had the new file been made
    // beside it, both NOTES.TXT and notes.txt would appear, and a later lookup in a third spelling
    // would have two candidates.
    EXPECT_EQ(namesIn("."), "notes.txt");
    EXPECT_EQ(readHostFile("notes.txt"), "new");
}

TEST_F(DosFilesTest, CreateTruncatesAnExistingFileOfTheSameName) {
    writeHostFile("same.dat", "old and longer");
    // The new text is shorter than the old, so a create that did not truncate would leave the old
    // tail behind it.
    ASSERT_TRUE(writeAll("same.dat", "new"));
    EXPECT_EQ(namesIn("."), "same.dat");
    EXPECT_EQ(readHostFile("same.dat"), "new");
}

TEST_F(DosFilesTest, CreateGoesIntoACaseInsensitivelyFoundDirectory) {
    std::filesystem::create_directory("Out");
    // The existing directory is matched without regard to case, but the last part names a new file
    // and keeps the caller's spelling.
    ASSERT_TRUE(writeAll("A:\\OUT\\Result.Txt", "x"));
    EXPECT_EQ(namesIn("Out"), "Result.Txt");
}

// Two different reasons to fail: a directory on the way that does not exist, which must not be
// created as a side effect, and a target that is itself a directory.
TEST_F(DosFilesTest, CreateFailsWithoutTouchingWhatIsThere) {
    std::filesystem::create_directory("Keep");
    writeHostFile("Keep/inside", "kept");
    EXPECT_EQ(platform::createFile("missing\\file.txt"), noFile);
    // A directory of the name in any case is not replaced by a file.
    EXPECT_EQ(platform::createFile("KEEP"), noFile);
    EXPECT_EQ(namesIn("."), "Keep");
    EXPECT_EQ(readHostFile("Keep/inside"), "kept");
}

TEST_F(DosFilesTest, BytesPassUnchanged) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
        every.push_back(static_cast<char>(byte));
    }
    // After the 256 single values come the sequences that a text mode would alter: CR LF, a lone
    // LF, and 0x1A, the end-of-file mark of DOS text files. All 260 bytes must come back.
    every += "\r\n\n\x1a";
    ASSERT_TRUE(writeAll("bytes.bin", every));
    EXPECT_EQ(readHostFile("bytes.bin"), every);
    EXPECT_EQ(readAll("BYTES.BIN"), every);
}

TEST_F(DosFilesTest, AShortWriteIsAFailure) {
    // On Linux this device can be opened for writing but refuses each write as if the disk were
    // full, so the failure comes from the write and not from the create.
    const FileHandle full = platform::createFile("/dev/full");
    ASSERT_NE(full, noFile);
    const char byte = 'x';
    EXPECT_EQ(platform::writeFile(full, &byte, 1), -1);
    platform::closeFile(full);
}

// The position can be followed through the calls: 3 after the first seek, 5 after reading "34", 6
// after one step on, 9 at one before the end. A read of 4 there gives the 1 byte left, and the
// next gives 0 for the end of the file. A position before the start is refused with -1.
TEST_F(DosFilesTest, ReadsAndSeeksWithinAFile) {
    writeHostFile("seek.bin", "0123456789");
    const FileHandle file = platform::openFileForReading("SEEK.BIN");
    ASSERT_NE(file, noFile);
    char buffer[4] = {};
    EXPECT_EQ(platform::seekFile(file, 3, platform::SeekOrigin::start), 3);
    EXPECT_EQ(platform::readFile(file, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "34");
    EXPECT_EQ(platform::seekFile(file, 1, platform::SeekOrigin::current), 6);
    EXPECT_EQ(platform::seekFile(file, -1, platform::SeekOrigin::end), 9);
    EXPECT_EQ(platform::readFile(file, buffer, 4), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(platform::readFile(file, buffer, 4), 0);
    EXPECT_EQ(platform::seekFile(file, -20, platform::SeekOrigin::start), -1);
    platform::closeFile(file);
}

TEST_F(DosFilesTest, HandlesThatAreNotOpenFail) {
    char buffer[1] = {'x'};
    // Covers noFile, numbers below 5 that belong to the standard handles, 5 as the lowest number a
    // file may get but with nothing open on it, and a number far beyond the table.
    for (const FileHandle handle : {noFile, 0, 1, 4, 5, 1000}) {
        EXPECT_EQ(platform::readFile(handle, buffer, 1), -1) << handle;
        EXPECT_EQ(platform::writeFile(handle, buffer, 1), -1) << handle;
        EXPECT_EQ(platform::seekFile(handle, 0, platform::SeekOrigin::start), -1) << handle;
    }
    const FileHandle file = platform::createFile("closed.txt");
    ASSERT_NE(file, noFile);
    platform::closeFile(file);
    // A handle that was valid a moment ago must fail the same way as one that was never given out.
    EXPECT_EQ(platform::writeFile(file, buffer, 1), -1);
}

TEST_F(DosFilesTest, TheHandleTableIsFixedAndSkipsTheStandardHandles) {
    writeHostFile("many.txt", "m");
    std::vector<FileHandle> open;
    // One hundred attempts are more than the table may hold, so the loop is expected to stop at
    // the first noFile. Reaching 100 open files fails the size check below.
    for (int i = 0; i < 100; ++i) {
        const FileHandle file = platform::openFileForReading("many.txt");
        if (file == noFile) {
            break;
        }
        // Handles 0 to 4 are the standard handles of DOS, so a file must not be given one of them.
        EXPECT_GE(file, 5);
        open.push_back(file);
    }
    // Has to stop the test when nothing was opened, because open.back() on an empty vector is
    // undefined.
    ASSERT_FALSE(open.empty());
    EXPECT_LT(open.size(), 100u);
    // A closed handle is free again.
    platform::closeFile(open.back());
    // The table was full just before, so this open can succeed only if closing really gave the
    // entry back.
    open.back() = platform::openFileForReading("many.txt");
    EXPECT_NE(open.back(), noFile);
    for (const FileHandle file : open) {
        platform::closeFile(file);
    }
}

// Not found is -1 and not 0, because 0 is the true size of an empty file. A directory counts as
// not found.
TEST_F(DosFilesTest, FindsTheSizeByName) {
    std::filesystem::create_directory("Dir");
    writeHostFile("Dir/Sized.Dat", std::string(1234, 'x'));
    writeHostFile("empty", "");
    EXPECT_EQ(platform::findFileSize("DIR\\SIZED.DAT"), 1234);
    EXPECT_EQ(platform::findFileSize("EMPTY"), 0);
    EXPECT_EQ(platform::findFileSize("nothing.dat"), -1);
    EXPECT_EQ(platform::findFileSize("dir"), -1);
}

class PrinterTest : public DosFilesTest {
  protected:
    // The tests pass three forms of printer: a path for a file that is appended to, a command
    // after "|" that is fed through a pipe, and an empty string for the default printer. Until
    // this is called both members are null, so it comes first in each printer test.
    void buildMachine(const std::string& printer) {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine(printer);
        host = std::move(built.host);
        attachment = std::move(built.attachment);
    }

    // Prints `text` byte by byte, as printer mode does, and closes.
    bool print(const char* name, const std::string& text) {
        const FileHandle printer = platform::createFile(name);
        if (printer == noFile) {
            return false;
        }
        bool ok = true;
        for (const char c : text) {
            // Once a write fails, the && skips the remaining bytes, yet the loop runs out normally
            // and the handle is still closed below.
            ok = ok && platform::writeFile(printer, &c, 1) == 1;
        }
        platform::closeFile(printer);
        return ok;
    }

    std::unique_ptr<host::Machine> host;

    // Declared after host and therefore destroyed before it, so the attachment ends while the
    // machine still exists.
    std::unique_ptr<platform::HostAttachment> attachment;
};

TEST_F(PrinterTest, PrnInAnyCaseAppendsToThePrinterFile) {
    buildMachine((directory.path / "printed").string());
    writeHostFile("printed", "before|");
    for (const char* name : {"prn:", "PRN:", "Prn", "a:prn:"}) {
        EXPECT_TRUE(print(name, name)) << name;
    }
    // The file holds its earlier text followed by the four names in order, so each create opened
    // the printer for appending. Had one of them truncated, "before|" and the earlier names would
    // be lost.
    EXPECT_EQ(readHostFile("printed"), "before|prn:PRN:Prna:prn:");
    // The device is not a file of the directory.
    EXPECT_EQ(namesIn("."), "printed");
}

// The helper prints single bytes, so this covers the other path: one call with six bytes must
// report 6 and pass CR LF on unchanged.
TEST_F(PrinterTest, WritesOfSeveralBytesReachThePrinterWhole) {
    buildMachine((directory.path / "printed").string());
    const FileHandle printer = platform::createFile("prn:");
    ASSERT_NE(printer, noFile);
    EXPECT_EQ(platform::writeFile(printer, "line\r\n", 6), 6);
    platform::closeFile(printer);
    EXPECT_EQ(readHostFile("printed"), "line\r\n");
}

TEST_F(PrinterTest, PipesToACommand) {
    // The relative name "piped" is found in the test's directory afterwards, so the command has to
    // run with that as its working directory.
    buildMachine("|tr a-z A-Z > piped");
    ASSERT_TRUE(print("prn:", "to the printer\n"));
    // Closing waits for the command, so its output is complete.
    EXPECT_EQ(readHostFile("piped"), "TO THE PRINTER\n");
}

// The printer can be opened here, so the error has to be reported by the write itself, as -1.
TEST_F(PrinterTest, AFullPrinterFailsTheWrite) {
    buildMachine("/dev/full");
    const FileHandle printer = platform::createFile("prn:");
    ASSERT_NE(printer, noFile);
    EXPECT_EQ(platform::writeFile(printer, "x", 1), -1);
    platform::closeFile(printer);
}

TEST_F(PrinterTest, APrinterFileThatCannotBeOpenedIsNoPrinter) {
    // The directory "missing" does not exist, so the file cannot be made in it. The failure must
    // show when prn: is opened, before a byte is accepted.
    buildMachine((directory.path / "missing" / "printed").string());
    EXPECT_EQ(platform::createFile("prn:"), noFile);
}

TEST_F(PrinterTest, TheDefaultIsLpWhereItExists) {
    std::filesystem::create_directory("bin");
    writeHostFile("bin/lp", "#!/bin/sh\n/bin/cat > \"$0.out\"\n");
    // Without the execute permission the script could not be run as a command.
    chmod("bin/lp", 0755);
    buildMachine("");
    {
        ScopedVariable path{"PATH", (directory.path / "bin").c_str()};
        ASSERT_TRUE(print("prn:", "default"));
    }
    EXPECT_EQ(readHostFile("bin/lp.out"), "default");
}

TEST_F(PrinterTest, WithoutLpThereIsNoDefaultPrinter) {
    std::filesystem::create_directory("empty");
    buildMachine("");
    // PATH changes after the machine is built and the result still depends on it, so lp has to be
    // looked for when the printer is opened and not when the machine is attached.
    ScopedVariable path{"PATH", (directory.path / "empty").c_str()};
    EXPECT_EQ(platform::createFile("prn:"), noFile);
}

TEST_F(PrinterTest, ThePrinterCannotBeRead) {
    buildMachine((directory.path / "printed").string());
    // The file behind the printer exists and has content, so both failures come from the device
    // name and not from a missing file.
    writeHostFile("printed", "x");
    EXPECT_EQ(platform::openFileForReading("prn:"), noFile);
    EXPECT_EQ(platform::findFileSize("prn:"), -1);
}

}  // namespace

namespace {

// Names from the loop: the working directory is the root of the drive, so
// nothing a name says leads out of it.
class ConfinedNameTest : public DosFilesTest, public testing::WithParamInterface<NameCase> {};

TEST_P(ConfinedNameTest, StaysInTheWorkingDirectory) {
    // Just one directory exists. Where a name matches it, the path takes the host's spelling
    // "Sub", while parts that match nothing keep the spelling they came with.
    std::filesystem::create_directory("Sub");
    char path[256];
    ASSERT_TRUE(platform::hostPathOf(GetParam().dosName, false, path, sizeof path, nullptr,
                                     platform::NameScope::workingDirectory));
    EXPECT_EQ(std::string(path), GetParam().expected);
}

// A step up at the root stays at the root: "SUB\..\..\X" enters Sub, returns, ignores the second
// step and ends at "X". Leading slashes and drive letters are dropped, so "C:/etc/passwd" becomes
// "etc/passwd" below the working directory. A missing part may be cancelled by "..", as in
// "MISSING\..\SUB\X". The root itself is ".", and "...TEX" is an ordinary name because only
// exactly two dots mean a step up.
INSTANTIATE_TEST_SUITE_P(
    Names, ConfinedNameTest,
    testing::Values(NameCase{.dosName = "..\\..\\AB", .expected = "AB"},
                    NameCase{.dosName = "../../ab", .expected = "ab"},
                    NameCase{.dosName = "/tmp/X", .expected = "tmp/X"},
                    NameCase{.dosName = "\\X", .expected = "X"},
                    NameCase{.dosName = "A:\\X", .expected = "X"},
                    NameCase{.dosName = "C:/etc/passwd", .expected = "etc/passwd"},
                    NameCase{.dosName = "A:..\\X", .expected = "X"},
                    NameCase{.dosName = "SUB\\..\\..\\X", .expected = "X"},
                    NameCase{.dosName = "sub\\.\\X", .expected = "Sub/X"},
                    NameCase{.dosName = "sub\\..\\sub\\X", .expected = "Sub/X"},
                    NameCase{.dosName = "MISSING\\..\\SUB\\X", .expected = "Sub/X"},
                    NameCase{.dosName = "..", .expected = "."},
                    NameCase{.dosName = "\\", .expected = "."},
                    NameCase{.dosName = "prn:", .expected = "prn"},
                    NameCase{.dosName = "...TEX", .expected = "...TEX"}));

// The counterpart in host scope, which is the default: the leading slash and the step up both
// survive, and just the backslash is turned into a slash.
TEST_F(DosFilesTest, HostNamesKeepTheirHostMeaning) {
    char path[256];
    ASSERT_TRUE(platform::hostPathOf("/tmp/X", false, path, sizeof path));
    EXPECT_EQ(std::string(path), "/tmp/X");
    ASSERT_TRUE(platform::hostPathOf("..\\AB", false, path, sizeof path));
    EXPECT_EQ(std::string(path), "../AB");
}

TEST_F(DosFilesTest, ALoopNameCreatesNothingOutsideTheWorkingDirectory) {
    std::filesystem::create_directory("work");
    // Working one level down keeps the place a wrong name would reach inside the temporary
    // directory, where the test can look for it.
    std::filesystem::current_path("work");
    const std::string outside = (directory.path / "outside").string();
    for (const char* name : {"..\\outside", "../outside", "A:..\\outside", "\\..\\outside",
                             outside.c_str(), "C:/tmp/../../outside"}) {
        const FileHandle file = platform::createFile(name, platform::NameScope::workingDirectory);
        // Success is not required. The absolute path asks for directories that do not exist below
        // "work", so its create may fail, while the others resolve to plain "outside".
        if (file != noFile) {
            platform::closeFile(file);
        }
        EXPECT_FALSE(std::filesystem::exists(directory.path / "outside")) << name;
    }
    EXPECT_EQ(namesIn("."), "outside");
    // The PC's printer is not the handheld's: "prn" is a file for it.
    EXPECT_EQ(platform::findFileSize("prn:", platform::NameScope::workingDirectory), -1);
    const FileHandle prn = platform::createFile("prn:", platform::NameScope::workingDirectory);
    ASSERT_NE(prn, noFile);
    platform::closeFile(prn);
    EXPECT_EQ(namesIn("."), "outside prn");
}

// The working directory "drive" beside a directory "outside", with links
// from the one to the other and within the drive.
class LinkTest : public DosFilesTest {
  protected:
    void SetUp() override {
        // Taken from the fixture's absolute path, so it stays valid after the working directory
        // moves into "drive".
        const std::filesystem::path outside = directory.path / "outside";
        std::filesystem::create_directory(outside);
        writeHostFile(outside / "secret.txt", "secret");
        std::filesystem::create_directory("drive");
        std::filesystem::current_path("drive");
        writeHostFile("inside.txt", "inside");
        std::filesystem::create_directory("sub");
        writeHostFile("sub/deep.txt", "deep");
        std::filesystem::create_directory_symlink(outside, "etcdir");
        std::filesystem::create_directory_symlink("../outside", "up");
        std::filesystem::create_symlink("../outside/secret.txt", "secret");
        // The target does not exist. Creating a file through this link would make new.txt outside
        // the drive, which a check of existing targets alone would not notice.
        std::filesystem::create_symlink("../outside/new.txt", "dangling");
        // Points inside the drive but is written as an absolute path, which leaves the drive at
        // "/" before coming back. It is therefore expected to be refused like a link out.
        std::filesystem::create_symlink(std::filesystem::current_path() / "inside.txt", "absolute");
        std::filesystem::create_symlink("inside.txt", "alias.txt");
        std::filesystem::create_directory_symlink("sub", "subalias");
    }

    std::string outsideNames() const { return namesIn(directory.path / "outside"); }
};

// The two expectations differ just for the relative links that stay inside: the kernel's
// resolution follows them, while the walk part by part refuses links altogether.
struct LinkCase {
    const char* name;
    const char* path;
    const char* kernel;         // what a read finds, null: not found
    const char* componentWise;  // the same, without openat2
};

TEST_F(LinkTest, ALinkOutOfTheDriveIsNotFoundForReadingAndOneInsideMayBeFollowed) {
    const LinkCase cases[] = {
        {.name = "a plain file",
         .path = "inside.txt",
         .kernel = "inside",
         .componentWise = "inside"},
        {.name = "a plain directory",
         .path = "sub/deep.txt",
         .kernel = "deep",
         .componentWise = "deep"},
        {.name = "absolute link out",
         .path = "etcdir/secret.txt",
         .kernel = nullptr,
         .componentWise = nullptr},
        {.name = "relative link out",
         .path = "up/secret.txt",
         .kernel = nullptr,
         .componentWise = nullptr},
        {.name = "file link out", .path = "secret", .kernel = nullptr, .componentWise = nullptr},
        {.name = "absolute link in",
         .path = "absolute",
         .kernel = nullptr,
         .componentWise = nullptr},
        {.name = "file link in", .path = "alias.txt", .kernel = "inside", .componentWise = nullptr},
        {.name = "directory link in",
         .path = "subalias/deep.txt",
         .kernel = "deep",
         .componentWise = nullptr},
    };
    for (const LinkCase& c : cases) {
        for (const auto resolution :
             {platform::Resolution::kernel, platform::Resolution::componentWise}) {
            const bool kernel = resolution == platform::Resolution::kernel;
            const char* expected = kernel ? c.kernel : c.componentWise;
            const int descriptor = platform::openBeneath(c.path, O_RDONLY, 0, resolution);
            std::string content;
            if (descriptor >= 0) {
                // Sixteen bytes hold each of the contents used here, the longest being the six of
                // "inside", so one read is enough.
                char buffer[16];
                const ssize_t got = read(descriptor, buffer, sizeof buffer);
                content.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
                close(descriptor);
            }
            EXPECT_EQ(descriptor >= 0, expected != nullptr)
                << c.name << (kernel ? ", kernel" : ", component-wise");
            // Comparing a string with a null pointer is undefined, so the content is looked at
            // only when a file was both found and expected.
            if (descriptor >= 0 && expected != nullptr) {
                EXPECT_EQ(content, expected) << c.name;
            }
        }
        // The program's own reads resolve as the kernel does.
        const std::string read = readAllIn(c.path, platform::NameScope::workingDirectory);
        EXPECT_EQ(read, c.kernel ? c.kernel : "<no file>") << c.name;
        EXPECT_EQ(platform::findFileSize(c.path, platform::NameScope::workingDirectory),
                  c.kernel ? static_cast<std::int64_t>(std::strlen(c.kernel)) : -1)
            << c.name;
    }
}

TEST_F(LinkTest, NothingIsWrittenThroughALinkOutOfTheDrive) {
    // The upper-case spellings check that the search ignoring case does not become a way around
    // the refusal of links.
    for (const char* name :
         {"secret", "SECRET", "dangling", "etcdir/new.txt", "up/new.txt", "ETCDIR/NEW"}) {
        EXPECT_EQ(platform::createFile(name, platform::NameScope::workingDirectory), noFile)
            << name;
    }
    for (const char* path : {"dangling", "etcdir/new.txt"}) {
        EXPECT_EQ(platform::openBeneath(path, O_WRONLY | O_CREAT, 0600,
                                        platform::Resolution::componentWise),
                  -1)
            << path;
    }
    // The listing would show new.txt or NEW if any of the attempts had created something through a
    // link.
    EXPECT_EQ(outsideNames(), "secret.txt");
    EXPECT_EQ(readHostFile(directory.path / "outside" / "secret.txt"), "secret");
    const FileHandle inside =
        platform::createFile("alias.txt", platform::NameScope::workingDirectory);
    ASSERT_NE(inside, noFile) << "a link that stays inside may be followed";
    platform::closeFile(inside);
}

// Names in host scope are not confined, so the same links that are refused above are followed
// here, and the size is that of the target: 6 for "secret".
TEST_F(LinkTest, TheUsersOwnNamesFollowEveryLink) {
    EXPECT_EQ(readAllIn("etcdir/secret.txt", platform::NameScope::host), "secret");
    EXPECT_EQ(platform::findFileSize("up/secret.txt"), 6);
}

// Files that are not regular are never read, nor written for the handheld,
// and opening them never waits.
struct SpecialCase {
    const char* name;
    testsupport::OddFile kind;
};

using testsupport::PrintTo;

class SpecialFileTest : public DosFilesTest, public testing::WithParamInterface<SpecialCase> {};

// The file is made as SPECIAL and asked for as "special", so the name does match and the refusal
// comes from the kind of file. Opening a FIFO without a peer normally blocks, so an open that
// waits would hang the test.
TEST_P(SpecialFileTest, IsNotFoundAndNeverWaits) {
    testsupport::makeOddFile(GetParam().kind, "SPECIAL");
    for (const platform::NameScope scope :
         {platform::NameScope::host, platform::NameScope::workingDirectory}) {
        EXPECT_EQ(platform::openFileForReading("special", scope), noFile);
        EXPECT_EQ(platform::findFileSize("special", scope), -1);
    }
    EXPECT_EQ(platform::createFile("special", platform::NameScope::workingDirectory), noFile);
    // A regular file in another case would have been replaced by the new name. An odd file has to
    // be left as it is.
    EXPECT_EQ(namesIn("."), "SPECIAL");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    testing::Values(SpecialCase{.name = "Fifo", .kind = testsupport::OddFile::fifo},
                    SpecialCase{.name = "Directory", .kind = testsupport::OddFile::directory},
                    SpecialCase{.name = "Device", .kind = testsupport::OddFile::device},
                    SpecialCase{.name = "Socket", .kind = testsupport::OddFile::socket}),
    testsupport::ByName{});

TEST_F(DosFilesTest, TheUsersOwnNamesMayWriteDevicesButNeverWaitForAReader) {
    const FileHandle null = platform::createFile("/dev/null");
    ASSERT_NE(null, noFile);
    EXPECT_EQ(platform::writeFile(null, "x", 1), 1);
    platform::closeFile(null);
    // A plain open for writing would wait here until a reader came. The create has to return at
    // once without a handle.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_EQ(platform::createFile("fifo"), noFile);
}

TEST_F(DosFilesTest, SizesAndPositionsBeyondTwoGigabytesAreKept) {
    // 3 << 30 is 3221225472, more than the 2147483647 a signed 32-bit value can hold. The shift is
    // done in 64 bits because it would overflow in int.
    constexpr std::int64_t threeGigabytes = std::int64_t{3} << 30;
    { std::ofstream sparse("BIG.BAS", std::ios::binary); }
    // Growing the file this way writes no data, so on file systems with sparse files it takes
    // hardly any disk space.
    std::filesystem::resize_file("BIG.BAS", threeGigabytes);
    EXPECT_EQ(platform::findFileSize("big.bas"), threeGigabytes);
    const FileHandle file = platform::openFileForReading("big.bas");
    ASSERT_NE(file, noFile);
    EXPECT_EQ(platform::seekFile(file, 0, platform::SeekOrigin::end), threeGigabytes);
    EXPECT_EQ(platform::seekFile(file, threeGigabytes - 1, platform::SeekOrigin::start),
              threeGigabytes - 1);
    platform::closeFile(file);
}

TEST_F(DosFilesTest, AWritePastTheFileSizeLimitFailsAndTheProgramGoesOn) {
    // On POSIX systems a write beyond this limit also raises SIGXFSZ, which ends the process by
    // default. Reaching the later checks shows that the signal does not do so here.
    const testsupport::FileSizeLimit limit(4096);
    const FileHandle file = platform::createFile("limited.bin");
    ASSERT_NE(file, noFile);
    const std::string block(3000, 'x');
    EXPECT_EQ(platform::writeFile(file, block.data(), static_cast<int>(block.size())), 3000);
    // Only part of this one fits: a short write, so a failure.
    EXPECT_EQ(platform::writeFile(file, block.data(), static_cast<int>(block.size())), -1);
    EXPECT_EQ(platform::writeFile(file, "x", 1), -1);
    platform::closeFile(file);
    // The failed write still left its first part: 3000 bytes, then the 1096 that fitted, make
    // 4096. A result of -1 therefore does not mean that the file is unchanged.
    EXPECT_EQ(std::filesystem::file_size("limited.bin"), 4096u);
}

}  // namespace

namespace {

// Adds nothing to PrinterTest but a suite name of its own, by which these tests can be selected
// apart from the quick ones.
class StalledPrinterTest : public PrinterTest {};

TEST_F(StalledPrinterTest, AWriteThatCannotCompleteFailsAndClosingDoesNotWait) {
    // The command never reads: the pipe fills and then takes nothing more.
    buildMachine("|sleep 60");
    const FileHandle printer = platform::createFile("prn:");
    ASSERT_NE(printer, noFile);
    const std::string chunk(4096, 'p');
    int written = 0;
    // The bound of 1 << 24, which is 4096 chunks of 4096 bytes, ends the loop even if each write
    // succeeds. A pipe that nobody reads fills long before that, and the write that no longer fits
    // has to return -1 instead of blocking.
    while (written < (1 << 24) &&
           platform::writeFile(printer, chunk.data(), static_cast<int>(chunk.size())) > 0) {
        written += static_cast<int>(chunk.size());
    }
    EXPECT_LT(written, 1 << 24) << "the printer took everything";
    // Once failed, the printer stays failed, without another wait.
    EXPECT_EQ(platform::writeFile(printer, "x", 1), -1);
    // A normal close waits for the command to finish. After a failed write it must not, or this
    // line would last as long as the sleep.
    platform::closeFile(printer);
}

TEST_F(StalledPrinterTest, AFifoWithoutReaderIsNoPrinter) {
    // Nobody opens the reading end, so a blocking open for the printer would wait forever.
    ASSERT_EQ(mkfifo("printer.fifo", 0600), 0);
    buildMachine((directory.path / "printer.fifo").string());
    EXPECT_EQ(platform::createFile("prn:"), noFile);
}

}  // namespace
