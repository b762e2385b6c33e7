/*
 * Runs lists of command-line arguments through core::parseOptions and compares what they leave in
 * the global core::settings and core::state with the row's expectations. The fixture attaches a
 * recorded machine and then calls loadProgramState before the row is parsed, so the test body can
 * rely on both. A row that expects an error also expects the ProgramExit exception and the exact
 * message on the recorded output. Three builder functions fill in the rows, and the table at the
 * end lists them.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "host/machine.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/program_load.h"
#include "tests/support/case_names.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_frontend.h"

namespace {

struct OptionCase {
    const char* name = "";
    std::vector<std::string> arguments;
    std::uint16_t basePort = 0;
    const char* loopSuffix = "";
    int conversionFlag = 0;
    int terminalFlag = 0;
    std::uint8_t logState = core::logOff;
    std::string logFileName;
    // Non-empty: the program ends with this message.
    const char* illFormed = "";
};

class Options : public testing::TestWithParam<OptionCase> {
  protected:
    // The output pointer is raw and not freed here, while host and attachment are moved into the
    // fixture, which keeps them alive until the test body has ended.
    void SetUp() override {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine();
        output = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        program::loadProgramState();
    }

    std::unique_ptr<host::Machine> host;

    // Declared after host, so it is destroyed first: members go in reverse order.
    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingFrontend* output = nullptr;
};

TEST_P(Options, SetsTheSettingsOrEndsTheProgram) {
    const OptionCase& c = GetParam();
    // The program name takes index 0, as in main. The pointers borrow from the row's strings and
    // no null entry ends the list, so argc is the bound.
    std::vector<const char*> argv{"talvor"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    const int argc = static_cast<int>(argv.size());

    if (*c.illFormed != '\0') {
        EXPECT_THROW(core::parseOptions(argc, argv.data()), platform::ProgramExit);
        EXPECT_EQ(output->text(), std::string("Ill-formed option: ") + c.illFormed + "\r\n");
    } else {
        core::parseOptions(argc, argv.data());
        EXPECT_EQ(output->text(), "");
    }
    // These checks follow both branches, so an ill-formed row also pins what was set before the
    // exit: -a300 followed by -q7 must leave basePort at 0x300.
    EXPECT_EQ(core::settings.basePort, c.basePort);
    EXPECT_STREQ(core::settings.loopSuffix, c.loopSuffix);
    EXPECT_EQ(core::settings.conversionFlag, c.conversionFlag);
    EXPECT_EQ(core::settings.terminalFlag, c.terminalFlag);
    EXPECT_EQ(core::state.logState, c.logState);
    EXPECT_EQ(core::settings.logFileName, c.logFileName);
}

OptionCase settings(const char* name, std::vector<std::string> arguments,
                    std::uint16_t basePort = 0, const char* loopSuffix = "", int conversionFlag = 0,
                    int terminalFlag = 0) {
    OptionCase c;
    c.name = name;
    c.arguments = std::move(arguments);
    c.basePort = basePort;
    c.loopSuffix = loopSuffix;
    c.conversionFlag = conversionFlag;
    c.terminalFlag = terminalFlag;
    return c;
}

// Letters before the offending one have taken effect.
OptionCase illFormed(const char* name, std::vector<std::string> arguments, const char* rest,
                     std::uint16_t basePort = 0, int terminalFlag = 0) {
    OptionCase c = settings(name, std::move(arguments), basePort, "", 0, terminalFlag);
    c.illFormed = rest;
    return c;
}

// The expected state is logNameAwaited with or without a name after -f; the rows differ in
// logFileName.
OptionCase logging(const char* name, std::vector<std::string> arguments, std::string file) {
    OptionCase c = settings(name, std::move(arguments));
    c.logState = core::logNameAwaited;
    c.logFileName = std::move(file);
    return c;
}

// -a123456789ABCDEF must give 0xCDEF, the low four hex digits, and -a98t must give 0x98 with
// terminalFlag still 0, so the t is not read as an option. In the long-name row 300 letters are
// cut to logFileNameSize - 1.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Options,
    testing::Values(settings("NoArguments", {}), settings("SlashT", {"/T"}, 0, "", 0, 1),
                    settings("LowerT", {"-t"}, 0, "", 0, 1),
                    settings("TwoAndConvertShareAnArgument", {"-2C"}, 0, ":2", 1),
                    settings("LastLoopWins", {"-2", "-1"}, 0, ""),
                    settings("BaseThenRestConsumed", {"-a98t"}, 0x98),
                    settings("BaseUpperCase", {"-A3E0"}, 0x3E0),
                    settings("HexPrefixReadsOnlyTheZero", {"-a0x98"}, 0),
                    settings("BaseKeepsItsLowSixteenBits", {"-a123456789ABCDEF"}, 0xCDEF),
                    settings("NonOptionEndsParsing", {"-c", "file", "-t"}, 0, "", 1, 0),
                    settings("LeadInAlone", {"-"}), logging("LogWithoutName", {"-f"}, ""),
                    logging("LogNameIsTheRestOfTheArgument", {"-flog-t.txt"}, "log-t.txt"),
                    logging("LogNameTooLongIsCut", {"-f" + std::string(300, 'n')},
                            std::string(core::logFileNameSize - 1, 'n')),
                    illFormed("UnknownLetters", {"-xyz"}, "xyz"),
                    illFormed("BaseWithoutDigitsChangesNothing", {"-aZ"}, "Z"),
                    illFormed("StopsAtTheOffendingLetter", {"-a300", "-q7"}, "q7", 0x300),
                    illFormed("SlashInsideAnArgument", {"-t/c"}, "/c", 0, 1)),
    testsupport::ByName());

}  // namespace
