/*
 * Runs the directory listing, the shell and the exit question against a started program, and
 * checks what reaches the command interpreter, what the user sees and which state is left. A test
 * calls start first; if the interpreter is to run, useArgumentPrinter then puts a script in its
 * place that writes its arguments to a file. Answers are typed before the service is called,
 * because the service reads them before it returns. Tests without the script rely on the
 * interpreter being missing.
 */
#include "services/dos_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/bios_display.h"
#include "core/program_state.h"
#include "loop/loop_port.h"
#include "tests/console/started_program.h"
#include "tests/support/case_names.h"

namespace {

using host::MachineKind;
using testsupport::PrintTo;

// Stands in for the command interpreter: records each argument in brackets,
// in a file, since a shell without a command has the user's terminal.
constexpr char argumentPrinter[] =
    "#!/bin/sh\n"
    "{ printf 'run:'; for word in \"$@\"; do printf '[%s]' \"$word\"; done; } > runs.txt\n";

// The script writes runs.txt to its current directory and interpreterRun looks in the test's own,
// so the program has to run with that directory as the current one. Each run overwrites the file,
// so just the last one can be checked.
class DosFunctions : public consoletest::StartedProgram {
  protected:
    // Call it after start: the soft key test counts on a new start to bring the missing
    // interpreter back.
    void useArgumentPrinter() {
        const std::filesystem::path script = directory.path / "ARGS.SH";
        testsupport::writeHostFile(script, argumentPrinter);
        // A file just written is not executable, and without this the script could not be
        // launched.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The path is cut to the size of comspecPath, so a very long temporary directory would
        // make the interpreter look missing.
        std::snprintf(core::identity.comspecPath, sizeof core::identity.comspecPath, "%s",
                      script.c_str());
    }

    // What the stand-in interpreter recorded for its run, "" without one.
    std::string interpreterRun() const {
        // A run without arguments still gives "run:", which keeps it apart from no run at all.
        return testsupport::readHostFile(directory.path / "runs.txt");
    }
};

struct ListCase {
    const char* name;
    MachineKind machine;
    std::string typed;
    // One pair of brackets for each argument: "run:[/cdir][sub]" is a run with two, and
    // "run:[/cdir]" shows that an empty answer adds no empty second one.
    std::string run;
};

class ListDirectory : public DosFunctions, public testing::WithParamInterface<ListCase> {};

TEST_P(ListDirectory, ListsTheAnswersFirstWord) {
    start(GetParam().machine);
    useArgumentPrinter();
    type(GetParam().typed);
    services::listDirectory();
    // The prompt is looked for in everything sent to the front end, so it is found even if it is
    // no longer on the screen.
    EXPECT_NE(output->text().find("Which directory? "), std::string::npos);
    EXPECT_EQ(interpreterRun(), GetParam().run);
    // Listing differs here from the shell, which announces the keyboard again when it comes back.
    EXPECT_EQ(shown().find("keyboard is active"), std::string::npos) << "no message follows";
}

// The longest word that is passed on. The cases add the letter e after these, 1 on the BIOS
// machine and 10 on the terminal one, so a character beyond the fiftieth would show up in the
// result.
const std::string fiftyCharacters(50, 'd');

// The word ends at the first blank, so "a:\Sub /w" passes on a:\Sub and drops the switch, and its
// letters keep their case. Most cases come in a BIOS and a terminal form because both kinds of
// screen must give the same result.
INSTANTIATE_TEST_SUITE_P(Answers, ListDirectory,
                         testing::Values(ListCase{.name = "BiosFirstWordInTheCaseTyped",
                                                  .machine = MachineKind::pcIbm,
                                                  .typed = "a:\\Sub /w\r",
                                                  .run = "run:[/cdir][a:\\Sub]"},
                                         ListCase{.name = "TerminalFirstWordInTheCaseTyped",
                                                  .machine = MachineKind::pcTerm,
                                                  .typed = "a:\\Sub /w\r",
                                                  .run = "run:[/cdir][a:\\Sub]"},
                                         ListCase{.name = "BiosEmptyAnswerListsTheCurrentDirectory",
                                                  .machine = MachineKind::pcIbm,
                                                  .typed = "\r",
                                                  .run = "run:[/cdir]"},
                                         ListCase{
                                             .name = "TerminalEmptyAnswerListsTheCurrentDirectory",
                                             .machine = MachineKind::pcTerm,
                                             .typed = "\r",
                                             .run = "run:[/cdir]"},
                                         ListCase{.name = "BlanksBeforeTheWordAreSkipped",
                                                  .machine = MachineKind::pcIbm,
                                                  .typed = "   sub\r",
                                                  .run = "run:[/cdir][sub]"},
                                         ListCase{.name = "BiosLongAnswerGivesFiftyCharacters",
                                                  .machine = MachineKind::pcIbm,
                                                  .typed = fiftyCharacters + "e\r",
                                                  .run = "run:[/cdir][" + fiftyCharacters + "]"},
                                         ListCase{.name = "TerminalLongAnswerGivesFiftyCharacters",
                                                  .machine = MachineKind::pcTerm,
                                                  .typed = fiftyCharacters + "eeeeeeeeee\r",
                                                  .run = "run:[/cdir][" + fiftyCharacters + "]"}),
                         testsupport::ByName());

struct DriverCase {
    const char* name;
    MachineKind machine;
};

// One machine for each kind of screen, for tests whose expectations are the same on both.
const DriverCase drivers[] = {
    {.name = "Bios", .machine = MachineKind::pcIbm},
    {.name = "Terminal", .machine = MachineKind::pcTerm},
};

class InterpreterMissing : public DosFunctions, public testing::WithParamInterface<DriverCase> {};

// No script is installed, so both services meet the missing interpreter.
TEST_P(InterpreterMissing, ListingAndShellReportIt) {
    const std::string error =
        std::string("ERROR: Couldn't load ") + consoletest::missingInterpreter;
    start(GetParam().machine);
    // Answers the directory question with an empty line; the shell further down asks nothing and
    // needs no key.
    type("\r");
    services::listDirectory();
    EXPECT_NE(shown().find(error), std::string::npos) << shown();
    // Starts afresh, so that the error left by the listing cannot satisfy the check on the shell.
    start(GetParam().machine);
    services::runDosShell();
    EXPECT_NE(shown().find(error), std::string::npos) << shown();
    EXPECT_EQ(shown().find("keyboard is active"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, InterpreterMissing, testing::ValuesIn(drivers),
                         testsupport::ByName());

TEST_F(DosFunctions, BiosShellClearsTheScreenAndComesBackToTheKeyboard) {
    start(MachineKind::pcIbm);
    useArgumentPrinter();
    services::runDosShell();
    EXPECT_EQ(interpreterRun(), "run:") << "an empty tail";
    // The message is on the top row because the screen was cleared before the shell ran.
    EXPECT_EQ(screenRow(0), "The PCIBM keyboard is active");
    EXPECT_EQ(shown().find("TALVOR (on"), std::string::npos) << "the banner was cleared";
    EXPECT_EQ(host->screen().cursorEndLine(), console::biosDisplay.cursorEndLine);
    // The cursor must be back to the program's shape, two lines high: with an end line of 7, the
    // start line would be 6.
    EXPECT_EQ(host->screen().cursorStartLine(), console::biosDisplay.cursorEndLine - 1);
}

// Clearing comes before the attempt to load, so a failure leaves an otherwise empty screen with
// the error on its top row.
TEST_F(DosFunctions, BiosShellThatCannotStartLeavesOnlyTheError) {
    start(MachineKind::pcIbm);
    services::runDosShell();
    EXPECT_EQ(screenRow(0), std::string("ERROR: Couldn't load ") + consoletest::missingInterpreter);
    EXPECT_EQ(host->screen().cell(0, 0).attribute, 0x8F) << "an attention message";
    EXPECT_EQ(screenRow(2), "") << "the screen was cleared first";
}

// The plain labels hold while the interpreter runs; the program's come back
// whether or not it started.
TEST_F(DosFunctions, TerminalShellSwapsTheSoftKeysAroundTheInterpreter) {
    // The round that works comes first, so the second also shows that nothing of it is carried
    // over.
    for (bool starts : {true, false}) {
        // The recording of the round before would otherwise be taken for a run in the round where
        // the interpreter must not start.
        std::filesystem::remove(directory.path / "runs.txt");
        start(MachineKind::pcTerm);
        if (starts) {
            useArgumentPrinter();
        }
        services::runDosShell();
        const std::string& text = output->text();
        // Each search gives the first match in the recorded output, so the comparisons below are
        // about first appearances.
        const std::size_t notice = text.find("Type exit to return to TALVOR");
        // The counts in the sequence match what follows: 5 characters of label, "   f1", then the
        // 2 bytes ESC p. A changed label needs its count changed too.
        const std::size_t plain = text.find("\x1b&f1k5d2L   f1\x1bp");
        // Here the label is 8 characters, blanks included. As the first match counts, the test
        // also fails if these labels are already in the recorded output ahead of the plain ones.
        const std::size_t program = text.find("\x1b&f1k8d2L Upload \x1bp");
        // What is written last depends on the round: the keyboard message after a run, the load
        // error without one.
        const std::size_t end =
            text.find(starts ? "The PCTERM keyboard is active" : "ERROR: Couldn't load");
        // These have to come before the comparisons. A text that is not found gives npos, the
        // largest value, and a missing last message would pass as coming after everything else.
        ASSERT_NE(notice, std::string::npos) << starts;
        ASSERT_NE(plain, std::string::npos) << starts;
        ASSERT_NE(program, std::string::npos) << starts;
        ASSERT_NE(end, std::string::npos) << starts;
        EXPECT_LT(notice, plain);
        EXPECT_LT(plain, program);
        EXPECT_LT(program, end);
        EXPECT_EQ(interpreterRun(), starts ? "run:" : "");
    }
}

struct ExitCase {
    const char* name;
    MachineKind machine;
    bool loopActive;
    // Empty for a quiet loop: no question is asked, so no answer is needed.
    std::string typed;
    bool exits;
};

class ConfirmExit : public DosFunctions, public testing::WithParamInterface<ExitCase> {};

// Checks three results that must agree: the exit flag, whether the question appeared, and whether
// the program went back to the keyboard.
TEST_P(ConfirmExit, AsksOnlyOnceTheLoopWasActive) {
    const ExitCase& c = GetParam();
    start(c.machine);
    // Set by hand once the program has started, so the test needs no traffic on the loop. Zero
    // stands for a loop that was never active.
    loop::port.loopActive = c.loopActive ? loop::r1FrameReceived : 0;
    type(c.typed);
    services::confirmExit();
    EXPECT_EQ(core::state.exitFlag, c.exits ? 1 : 0);
    const bool asked = output->text().find("SIRAL is active. Do you really want to exit? (y/n) ") !=
                       std::string::npos;
    // Holds in both directions: an active loop must bring the question, and a quiet one must not.
    EXPECT_EQ(asked, c.loopActive);
    const bool keyboardActive = shown().find("keyboard is active") != std::string::npos;
    // The keyboard is announced again just when the program stays; on the way out nothing of the
    // kind may appear.
    EXPECT_EQ(keyboardActive, !c.exits);
}

// The first character alone decides, in either case: "yes" exits like "y", while " y" does not,
// because leading blanks are not skipped here as they are for the directory answer. An empty
// answer keeps the program running.
INSTANTIATE_TEST_SUITE_P(Answers, ConfirmExit,
                         testing::Values(ExitCase{.name = "BiosQuietLoop",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = false,
                                                  .typed = "",
                                                  .exits = true},
                                         ExitCase{.name = "TerminalQuietLoop",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = false,
                                                  .typed = "",
                                                  .exits = true},
                                         ExitCase{.name = "BiosLowerY",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = "y\r",
                                                  .exits = true},
                                         ExitCase{.name = "BiosUpperY",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = "Y\r",
                                                  .exits = true},
                                         ExitCase{.name = "BiosWordYes",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = "yes\r",
                                                  .exits = true},
                                         ExitCase{.name = "BiosNo",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = "n\r",
                                                  .exits = false},
                                         ExitCase{.name = "BiosEmpty",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = "\r",
                                                  .exits = false},
                                         ExitCase{.name = "BiosBlankFirst",
                                                  .machine = MachineKind::pcIbm,
                                                  .loopActive = true,
                                                  .typed = " y\r",
                                                  .exits = false},
                                         ExitCase{.name = "TerminalLowerY",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = true,
                                                  .typed = "y\r",
                                                  .exits = true},
                                         ExitCase{.name = "TerminalUpperY",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = true,
                                                  .typed = "Y\r",
                                                  .exits = true},
                                         ExitCase{.name = "TerminalNo",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = true,
                                                  .typed = "n\r",
                                                  .exits = false},
                                         ExitCase{.name = "TerminalEmpty",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = true,
                                                  .typed = "\r",
                                                  .exits = false},
                                         ExitCase{.name = "TerminalBlankFirst",
                                                  .machine = MachineKind::pcTerm,
                                                  .loopActive = true,
                                                  .typed = " y\r",
                                                  .exits = false}),
                         testsupport::ByName());

}  // namespace
