/*
 * Runs programs, shells and directory listings through the DOS-style start call and checks exit
 * status, captured output and what happens to the terminal. A call with a tail has its output
 * captured and sent to the machine's screen and front end, while one with an empty tail gets the
 * real terminal between a suspend and a resume. Scripts written into a temporary directory serve
 * as the programs, and COMSPEC and SHELL are set per test because they decide which shell is used.
 * The last tests need no machine: they check the layout of the environment block and the exception
 * that ends a program.
 */
#include "platform/dos_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "platform/host.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_directory.h"

namespace {

using testsupport::ScopedVariable;
using testsupport::TempDirectory;
using testsupport::writeHostFile;

// Extends the recorder with what a test needs to know about the terminal: the order of suspend and
// resume, and the state of things at the latest present. Each event is appended with a blank, so
// one string comparison checks order and count together.
class TerminalRecordingFrontend : public testsupport::RecordingFrontend {
  public:
    void suspend() override { events += "suspend "; }
    void resume(machine::Devices&, const char*) override { events += "resume "; }
    // Row 0 as the user's terminal was last shown it, and whether the file
    // "marker" existed then.
    void present(machine::Devices& devices, const char*) override {
        presentedRow = testsupport::trimmedRow(devices.screen, 0);
        // The name is relative, so this looks in the test's temporary directory, where the scripts
        // leave their marker.
        markerWhenPresented = std::filesystem::exists("marker");
    }
    std::string events;
    std::string presentedRow;
    bool markerWhenPresented = false;
};

// The mode 0755 matters as much as the "#!" line, since the host refuses to execute a file without
// execute permission.
void writeScript(const std::filesystem::path& file, const std::string& body) {
    writeHostFile(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

class RunProgramTest : public testing::Test {
  protected:
    RunProgramTest() {
        host::HostOptions options;
        options.loop = host::LoopKind::none;
        auto recording = std::make_unique<TerminalRecordingFrontend>();
        // The plain pointer is taken before the move, because the machine owns the front end
        // afterwards. It is valid only as long as host is.
        frontend = recording.get();
        host = std::make_unique<host::Machine>(options, std::move(recording));
        attachment.emplace(*host);
        std::filesystem::create_directory("Tools");
        // Puts brackets around each argument and prints no line end, so a test can see exactly
        // where the tail was split.
        writeScript("Tools/Show-Args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    }

    std::string output() const { return frontend->text(); }

    // Members are destroyed from the bottom up: the attachment before the machine, then the
    // variables, and the directory last. Reordering them would change that.
    TempDirectory directory;
    // Gives both variables a known state, so the environment of whoever runs the tests does not
    // decide which shell starts. A test with other needs puts a ScopedVariable of its own on top.
    ScopedVariable comspec{"COMSPEC", nullptr};
    ScopedVariable shell{"SHELL", "/bin/sh"};
    std::unique_ptr<host::Machine> host;
    std::optional<platform::HostAttachment> attachment;
    TerminalRecordingFrontend* frontend = nullptr;
};

struct CommandCase {
    const char* path;
    const char* tail;
    const char* output;
    int result;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << testsupport::nameOf(std::string(c.path) + " " + c.tail);
}

class InterpreterCommandTest : public RunProgramTest,
                               public testing::WithParamInterface<CommandCase> {};

TEST_P(InterpreterCommandTest, RunsThroughTheShell) {
    EXPECT_EQ(platform::runProgram(GetParam().path, GetParam().tail), GetParam().result);
    EXPECT_EQ(output(), GetParam().output);
    // A command with a tail is captured, so the terminal is never handed over, not even when the
    // command prints nothing.
    EXPECT_EQ(frontend->events, "");
}

// The line feed a command prints arrives as a carriage return and line feed, and its error output
// is captured along with the rest. Blanks around /C are optional, the shell's exit status is
// passed through, and /C with nothing after it succeeds without output.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, InterpreterCommandTest,
    testing::Values(
        CommandCase{
            .path = "\\COMMAND.COM", .tail = "/C echo hello", .output = "hello\r\n", .result = 0},
        CommandCase{.path = "C:\\DOS\\command.com",
                    .tail = "/c echo lower",
                    .output = "lower\r\n",
                    .result = 0},
        CommandCase{.path = "COMMAND.COM",
                    .tail = "   /C   echo blanks",
                    .output = "blanks\r\n",
                    .result = 0},
        CommandCase{
            .path = "\\COMMAND.COM", .tail = "/Cecho joined", .output = "joined\r\n", .result = 0},
        CommandCase{.path = "\\COMMAND.COM", .tail = "/C exit 3", .output = "", .result = 3},
        CommandCase{.path = "\\COMMAND.COM",
                    .tail = "/C echo error 1>&2",
                    .output = "error\r\n",
                    .result = 0},
        // Standard input is empty, so this ends at once.
        CommandCase{.path = "\\COMMAND.COM", .tail = "/C cat", .output = "", .result = 0},
        CommandCase{.path = "\\COMMAND.COM", .tail = "/C", .output = "", .result = 0}),
    testsupport::ByPrinted());

TEST_F(RunProgramTest, CommandOutputLandsOnTheScreenAtTheCursor) {
    // Output has to start at row 5, column 3, not at the left edge; the nine characters of "on
    // screen" are read back from there.
    host->screen().setCursor(5, 3);
    ASSERT_EQ(platform::runProgram("\\COMMAND.COM", "/C printf 'on screen'"), 0);
    EXPECT_EQ(testsupport::rowText(host->screen(), 5).substr(3, 9), "on screen");
}

TEST_F(RunProgramTest, AnEmptyTailOpensTheShellOnTheRealTerminal) {
    // The script reports through a file because its output goes to the real terminal, where the
    // recorder does not see it. The status 4 shows that the script's own result comes back.
    writeScript("login-shell", "echo ran > marker\nexit 4\n");
    ScopedVariable userShell{"SHELL", (directory.path / "login-shell").c_str()};
    EXPECT_EQ(platform::runProgram("\\COMMAND.COM", ""), 4);
    EXPECT_EQ(testsupport::readHostFile("marker"), "ran\n");
    EXPECT_EQ(frontend->events, "suspend resume ");
    EXPECT_EQ(output(), "");
}

TEST_F(RunProgramTest, ComspecIsFoundCaseInsensitivelyAndRunsCommands) {
    std::filesystem::create_symlink("/bin/sh", "MyShell");
    std::string upper = (directory.path / "myshell").string();
    // Raises the whole path, temporary directory included, so each part needs the search in any
    // case. The lambda takes unsigned char because toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ScopedVariable set{"COMSPEC", upper.c_str()};
    // With SHELL leading nowhere, only the shell named by COMSPEC can produce the output below.
    ScopedVariable noShell{"SHELL", "/nonexistent/shell"};
    EXPECT_EQ(platform::runProgram(upper.c_str(), "/C echo via comspec"), 0);
    EXPECT_EQ(output(), "via comspec\r\n");
    frontend->clear();
    // \COMMAND.COM is not the name in COMSPEC, yet the shell found there runs the command in its
    // place.
    EXPECT_EQ(platform::runProgram("\\COMMAND.COM", "/C echo standing in"), 0);
    EXPECT_EQ(output(), "standing in\r\n");
}

TEST_F(RunProgramTest, AComspecThatCannotBeFoundCannotBeStarted) {
    ScopedVariable set{"COMSPEC", "/NONEXISTENT/SHELL"};
    // The result is -1 although SHELL still names a working shell: a COMSPEC that leads nowhere
    // does not fall back to it.
    EXPECT_EQ(platform::runProgram("/NONEXISTENT/SHELL", "/C echo x"), -1);
    EXPECT_EQ(output(), "");
}

TEST_F(RunProgramTest, AComspecNamingCommandComStandsForTheUsersShell) {
    // The DOS interpreter is no file on the host, so this value must lead to SHELL, which the
    // fixture set to /bin/sh.
    ScopedVariable set{"COMSPEC", "C:\\COMMAND.COM"};
    EXPECT_EQ(platform::runProgram("C:\\COMMAND.COM", "/C echo shell"), 0);
    EXPECT_EQ(output(), "shell\r\n");
}

TEST_F(RunProgramTest, RunsAProgramByPathWithItsTailSplitIntoWords) {
    // Blanks and tabs separate words, and a run of them counts once: the two blanks after "one"
    // give no empty argument.
    EXPECT_EQ(platform::runProgram("TOOLS\\SHOW-ARGS", "one  two\tthree"), 0);
    EXPECT_EQ(output(), "[one][two][three]");
}

TEST_F(RunProgramTest, NoShellSeesTheTail) {
    EXPECT_EQ(platform::runProgram("a:tools/show-args",
                                   "x; touch injected $(touch injected2) `touch injected3` >out"),
              0);
    // Semicolon, substitutions and redirection arrive as plain characters, split only at the
    // blanks. The directory check after it confirms that no touch ran and no file "out" was made.
    EXPECT_EQ(output(), "[x;][touch][injected][$(touch][injected2)][`touch][injected3`][>out]");
    EXPECT_EQ(testsupport::namesIn("."), "Tools");
}

TEST_F(RunProgramTest, AProgramWithoutATailGetsTheRealTerminal) {
    writeScript("Alone", "echo alone > marker\n");
    EXPECT_EQ(platform::runProgram("ALONE", ""), 0);
    EXPECT_EQ(frontend->events, "suspend resume ");
    EXPECT_EQ(testsupport::readHostFile("marker"), "alone\n");
}

// A quiet program draws nothing while it runs: what the screen said before
// it started is shown before it starts, whichever way it runs.
TEST_F(RunProgramTest, TheScreenIsShownBeforeAQuietProgramStarts) {
    writeScript("Quiet", "touch marker\n");
    // One tail for each way of running: the first is captured, the empty one gets the real
    // terminal.
    const char* const tails[] = {"with a tail", ""};
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        // Clears what the previous round left behind, or its marker would make this round look as
        // if the program had already run.
        std::filesystem::remove("marker");
        host->screen().setCursor(0, 0);
        for (const char c : std::string("Executing: QUIET")) {
            host->screen().teletype(static_cast<std::uint8_t>(c));
        }
        // Emptied so that the row checked below can only come from a present made during this
        // call.
        frontend->presentedRow.clear();
        EXPECT_EQ(platform::runProgram("QUIET", tail), 0);
        EXPECT_TRUE(std::filesystem::exists("marker")) << "the program ran";
        EXPECT_EQ(frontend->presentedRow, "Executing: QUIET");
        EXPECT_FALSE(frontend->markerWhenPresented) << "shown before the program started";
    }
}

struct UnstartableCase {
    const char* path;
    const char* tail;
};

void PrintTo(const UnstartableCase& c, std::ostream* out) {
    *out << testsupport::nameOf(std::string(c.path) + " " + c.tail);
}

class UnstartableProgramTest : public RunProgramTest,
                               public testing::WithParamInterface<UnstartableCase> {};

TEST_P(UnstartableProgramTest, GivesMinusOne) {
    writeHostFile("plain.txt", "not a program\n");
    // This file exists and may be executed, so the failure comes only when the system tries to
    // load its interpreter. That must still be reported as -1, not as the exit status of a started
    // program.
    writeHostFile("BadInterpreter", "#!/nonexistent/interpreter\n");
    chmod("BadInterpreter", 0755);
    EXPECT_EQ(platform::runProgram(GetParam().path, GetParam().tail), -1);
    EXPECT_EQ(output(), "");
}

// TOOLS matches a directory and PLAIN.TXT a file without execute permission; being found is not
// enough to be started.
INSTANTIATE_TEST_SUITE_P(Programs, UnstartableProgramTest,
                         testing::Values(UnstartableCase{.path = "MISSING.EXE", .tail = ""},
                                         UnstartableCase{.path = "MISSING.EXE",
                                                         .tail = "with tail"},
                                         UnstartableCase{.path = "PLAIN.TXT", .tail = "x"},
                                         UnstartableCase{.path = "TOOLS", .tail = ""},
                                         UnstartableCase{.path = "BADINTERPRETER", .tail = "x"},
                                         UnstartableCase{.path = "", .tail = "x"}),
                         testsupport::ByPrinted());

TEST_F(RunProgramTest, AnInterpreterThatCannotBeStartedGivesMinusOne) {
    ScopedVariable noShell{"SHELL", "/nonexistent/shell"};
    EXPECT_EQ(platform::runProgram("\\COMMAND.COM", "/C echo x"), -1);
    EXPECT_EQ(platform::runProgram("\\COMMAND.COM", ""), -1);
    // Even the empty tail, which would normally hand over the terminal, causes no suspend when
    // there is no shell to start.
    EXPECT_EQ(frontend->events, "");
}

// Sets up two visible files of 3 and 10 bytes, a hidden one, and Sub. Together with Tools from the
// base class that makes two directories, which the totals count.
class DirectoryListingTest : public RunProgramTest {
  protected:
    DirectoryListingTest() {
        writeHostFile("b.txt", "abc");
        writeHostFile("A.DAT", "0123456789");
        writeHostFile(".hidden", "h");
        std::filesystem::create_directory("Sub");
        writeHostFile("Sub/inner.txt", "inner");
    }

    std::string listing(const char* tail) {
        // Drops earlier output, so the text returned belongs to this listing alone. The status
        // must be 0 even when nothing was found.
        frontend->clear();
        EXPECT_EQ(platform::runProgram("\\COMMAND.COM", tail), 0);
        return output();
    }
};

std::string entry(const char* name, const char* size) {
    char line[64];
    // The name is padded to 24 columns and the size set right in 10. The two blanks at the end
    // make sure that the size stops there and is not the start of a longer one.
    std::snprintf(line, sizeof line, "%-24s %10s  ", name, size);
    return line;
}

TEST_F(DirectoryListingTest, ListsTheCurrentDirectorySortedWithTotals) {
    const std::string text = listing("/cdir ");
    const std::string here = std::filesystem::canonical(".").string();
    // A search backwards from position 0 can only match at the very start, so this checks that the
    // text begins with the heading.
    EXPECT_EQ(text.rfind("\r\n Directory of " + here + "\r\n\r\n", 0), 0u) << text;
    const auto a = text.find(entry("A.DAT", "10"));
    const auto b = text.find(entry("b.txt", "3"));
    const auto sub = text.find(entry("Sub", "<DIR>"));
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(sub, std::string::npos) << text;
    // Plain byte order would put Sub before b.txt, as 'S' is 83 and 'b' is 98; these two checks
    // rule that out.
    EXPECT_LT(a, b);
    EXPECT_LT(b, sub);
    EXPECT_EQ(text.find(".hidden"), std::string::npos);
    EXPECT_EQ(text.find("inner.txt"), std::string::npos);
    // The 13 bytes are the 3 of b.txt and the 10 of A.DAT; neither the hidden file nor the one
    // inside Sub is counted.
    const std::string totals = "        2 file(s)             13 bytes\r\n        2 dir(s)\r\n";
    EXPECT_EQ(text.substr(text.size() - totals.size()), totals);
}

constexpr char pausePrompt[] = "Press any key to continue . . .";

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// 54 entries, with the heading and the totals 59 lines: two full pages of 23
// and the rest.
TEST_F(DirectoryListingTest, PagedListingPausesAfterEachScreenfulForOneKey) {
    // Names from f100 to f149 have equal length, so they sort in number order and the entry at a
    // page break can be predicted.
    for (int i = 0; i < 50; ++i) {
        writeHostFile(std::string("f").append(std::to_string(100 + i)), "x");
    }
    for (const bool terminalKeyboard : {false, true}) {
        SCOPED_TRACE(terminalKeyboard ? "terminal keyboard" : "BIOS keyboard");
        host->useTerminalScreen(terminalKeyboard);
        // Up sends several bytes (0 and a scan code, or ESC "A"): still one key.
        host->keyboard().press(machine::HostKey{machine::HostKey::up, 0});
        host->keyboard().press(machine::HostKey{machine::HostKey::character, 'x'});
        const std::string text = listing("/cdir /p");
        // If the several bytes of Up counted as several keys, Up alone would satisfy both pauses
        // and 'x' would be left in the queue.
        EXPECT_TRUE(host->keyboard().empty()) << "each pause took one key";
        EXPECT_EQ(countOf(text, pausePrompt), 2u) << text;
        const std::string firstPage = text.substr(0, text.find(pausePrompt));
        EXPECT_EQ(countOf(firstPage, "\r\n"), 23u) << firstPage;
        // The first page holds 3 lines of heading and 20 entries: A.DAT, b.txt and f100 to f117.
        // The second therefore starts with f118.
        EXPECT_NE(text.find(std::string(pausePrompt) + "\r\nf118"), std::string::npos)
            << "the listing goes on after the key on a line of its own:\n"
            << text;
        EXPECT_NE(text.find("       52 file(s)"), std::string::npos) << text;
    }
}

TEST_F(DirectoryListingTest, ListingWithoutPSwitchNeverWaits) {
    for (int i = 0; i < 50; ++i) {
        writeHostFile(std::string("f").append(std::to_string(100 + i)), "x");
    }
    // No key is scripted: a wait for one would fail the test.
    const std::string text = listing("/cdir /w");
    EXPECT_EQ(text.find(pausePrompt), std::string::npos);
}

struct ListingCase {
    const char* tail;
    std::vector<const char*> shown;
    std::vector<const char*> notShown;
};

void PrintTo(const ListingCase& c, std::ostream* out) {
    *out << testsupport::nameOf(c.tail);
}

class DirectoryListingCaseTest : public DirectoryListingTest,
                                 public testing::WithParamInterface<ListingCase> {};

TEST_P(DirectoryListingCaseTest, ShowsWhatThePathSelects) {
    const std::string text = listing(GetParam().tail);
    // Looks for each text anywhere in the output, including the totals, so order and position are
    // not checked here.
    for (const char* name : GetParam().shown) {
        EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
    }
    for (const char* name : GetParam().notShown) {
        EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
    }
}

// Switches, drive letters and patterns combine with a path, and matching ignores case. "*.*" also
// selects Sub, which has no dot. /w sets names in columns of 16, with directories in brackets
// instead of "<DIR>". A path without a match gives "File not found" and no totals.
INSTANTIATE_TEST_SUITE_P(
    Paths, DirectoryListingCaseTest,
    testing::Values(
        ListingCase{
            .tail = "/CDIR", .shown = {"A.DAT", "b.txt", "Sub"}, .notShown = {"File not found"}},
        ListingCase{.tail = "/cdir a:\\sub",
                    .shown = {"inner.txt", "1 file(s)"},
                    .notShown = {"A.DAT", "b.txt"}},
        ListingCase{.tail = "/cdir SUB\\", .shown = {"inner.txt"}, .notShown = {"A.DAT"}},
        ListingCase{
            .tail = "/C DIR *.TXT", .shown = {"b.txt", "1 file(s)"}, .notShown = {"A.DAT", "Sub"}},
        ListingCase{.tail = "/c dir ?.dat", .shown = {"A.DAT"}, .notShown = {"b.txt"}},
        ListingCase{.tail = "/cdir *.*", .shown = {"A.DAT", "b.txt", "Sub"}, .notShown = {}},
        ListingCase{
            .tail = "/cdir /p", .shown = {"A.DAT", "b.txt", "Sub", "<DIR>"}, .notShown = {}},
        ListingCase{.tail = "/cdir /w",
                    .shown = {"A.DAT           b.txt           [Sub]"},
                    .notShown = {"<DIR>"}},
        ListingCase{.tail = "/cdir b.txt", .shown = {"b.txt", "1 file(s)"}, .notShown = {"A.DAT"}},
        ListingCase{
            .tail = "/cdir nothing", .shown = {"File not found"}, .notShown = {"A.DAT", "file(s)"}},
        ListingCase{
            .tail = "/cdir nowhere\\*.*", .shown = {"File not found"}, .notShown = {"A.DAT"}}),
    testsupport::ByPrinted());

TEST(EnvironmentBlockTest, HasDosShape) {
    const char* variables[] = {"PATH=/bin", "COMSPEC=C:\\COMMAND.COM", "EMPTY=", nullptr};
    char block[64];
    const int used = platform::buildEnvironmentBlock(variables, block, sizeof block);
    // The length is given because the text contains zero bytes: 10 for PATH, 23 for COMSPEC and 7
    // for EMPTY, each with its terminator, and one more zero to end the block.
    const std::string expected("PATH=/bin\0COMSPEC=C:\\COMMAND.COM\0EMPTY=\0\0", 41);
    EXPECT_EQ(std::string(block, static_cast<std::size_t>(used)), expected);
}

TEST(EnvironmentBlockTest, WhatDoesNotFitIsLeftOutWhole) {
    const char* variables[] = {"FIRST=1", "LONG=0123456789", "NONAME", "B=2", nullptr};
    // Room for "FIRST=1\0B=2\0" and the end; LONG would need 16 more bytes.
    char block[20];
    // The filler makes a write beyond the stated size visible: the 7 bytes after the first 13 must
    // still be '#' at the end.
    std::memset(block, '#', sizeof block);
    const int size = 13;
    const int used = platform::buildEnvironmentBlock(variables, block, size);
    // B=2 comes after entries that were left out, so building goes on past them instead of
    // stopping at the first that does not fit.
    EXPECT_EQ(std::string(block, static_cast<std::size_t>(used)),
              std::string("FIRST=1\0B=2\0\0", 13));
    EXPECT_EQ(std::string(block + size, sizeof block - size), std::string(7, '#'));
}

TEST(EnvironmentBlockTest, AnEmptyEnvironmentIsOneEmptyText) {
    const char* variables[] = {nullptr};
    char block[4] = {'#', '#', '#', '#'};
    // The count covers the single zero byte that ends the block, so it is 1 and not 0.
    EXPECT_EQ(platform::buildEnvironmentBlock(variables, block, sizeof block), 1);
    EXPECT_EQ(block[0], '\0');
}

TEST(EnvironmentBlockTest, AValueLargerThanTheBlockIsLeftOut) {
    // The value alone fills the whole block, so with its name and terminator it cannot fit, while
    // the small entry after it still does.
    const std::string huge = "HUGE=" + std::string(platform::environmentBlockSize, 'x');
    const char* variables[] = {huge.c_str(), "SMALL=s", nullptr};
    std::vector<char> block(platform::environmentBlockSize);
    const int used =
        platform::buildEnvironmentBlock(variables, block.data(), platform::environmentBlockSize);
    EXPECT_EQ(std::string(block.data(), static_cast<std::size_t>(used)),
              std::string("SMALL=s\0\0", 9));
}

TEST(EnvironmentBlockTest, TheProcessBlockHoldsTheHostEnvironment) {
    const char* block = platform::environmentBlock();
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    bool found = false;
    int offset = 0;
    // Each text is followed by its terminator, so the next begins at its length plus one; an empty
    // text marks the end of the block.
    while (block[offset] != '\0') {
        const std::string text(block + offset);
        found = found || text == std::string("PATH=") + path;
        offset += static_cast<int>(text.size()) + 1;
        // Ends the walk before it can read past the block if the closing empty text is not there.
        ASSERT_LT(offset, platform::environmentBlockSize);
    }
    EXPECT_TRUE(found);
}

TEST(ExitProgramTest, UnwindsWithTheStatus) {
    try {
        platform::exitProgram(7);
        // Reached only if exitProgram returns normally; the exception it is meant to throw skips
        // this line and carries the status to the handler.
        FAIL() << "exitProgram returned";
    } catch (const platform::ProgramExit& exit) {
        EXPECT_EQ(exit.status, 7);
    }
}

}  // namespace
