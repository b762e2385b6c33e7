/*
 * Checks how host::takeHostOptions sorts a command line: it takes out the options meant for the
 * host, fills HostOptions from them and leaves the program's own arguments in argv. parse() builds
 * an argv, makes the call with both output streams captured and collects what is left. Two tables
 * feed it, one of command lines that must be accepted and one of those that must be refused with a
 * message. Two single tests cover help and version, which answer on standard output and end the
 * start successfully.
 */
#include "host/host_options.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;

using host::FrontendKind;
using host::HostOptionResult;
using host::HostOptions;
using host::LoopKind;
using host::MachineKind;

// The outcome of one call. remaining holds the arguments left for the program, without its name,
// and is filled only when the result is run.
struct Parsed {
    HostOptionResult result;
    std::vector<std::string> remaining;
    HostOptions options;
    std::string out;
    std::string err;
};

// Takes the arguments by value, since argv points into these strings and the call needs writable
// characters.
Parsed parse(std::vector<std::string> arguments) {
    // The program name goes in before the pointers are collected. Inserting it afterwards could
    // move the strings and leave the pointers dangling.
    arguments.insert(arguments.begin(), "talvor");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    // C promises a null pointer at argv[argc]. It is appended to the vector but not counted in
    // argc.
    argv.push_back(nullptr);
    // Not const, because the call lowers it to the number of arguments it leaves; the code below
    // reads the new value.
    int argc = static_cast<int>(arguments.size());
    Parsed parsed{};
    // Both captures have to be ended by their GetCaptured calls before the next parse(), as
    // googletest allows only one capture of each stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.result = host::takeHostOptions(argc, argv.data(), parsed.options);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    if (parsed.result == HostOptionResult::run) {
        // Taking options out must move the closing null pointer along with the arguments, or code
        // that walks argv to its end would meet leftovers. EXPECT is needed here, since ASSERT
        // returns without a value and this function returns one.
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
        // Starts at 1 to leave out the program name. For "-a300 --loop=none /T" argc falls from 4
        // to 3 and the loop collects "-a300" and "/T".
        for (int i = 1; i < argc; ++i) {
            parsed.remaining.emplace_back(argv[static_cast<std::size_t>(i)]);
        }
    }
    return parsed;
}

// The cases below are written by position, so the order of these fields matters. arguments and
// remaining have the same type: swapping them would still compile and would turn the cases round.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> remaining;
    std::function<bool(const HostOptions&)> check;
};

class AcceptedOptionsTest : public testing::TestWithParam<AcceptedCase> {};

// The result is asserted first because remaining stays empty unless the result is run, and the
// message then says more than a list that does not match. An accepted command line must also leave
// standard error empty.
TEST_P(AcceptedOptionsTest, SetsItAndKeepsTheProgramArguments) {
    const Parsed parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.result, HostOptionResult::run) << parsed.err;
    EXPECT_EQ(parsed.remaining, GetParam().remaining);
    EXPECT_TRUE(GetParam().check(parsed.options));
    EXPECT_EQ(parsed.err, "");
}

// Where an option appears twice, the later one counts, as in "--loop=none --loop=sim". Values such
// as PCIBM and UNIX are accepted in any case. A card address is read as hexadecimal with or
// without 0x: "3e0" and "0x1700" both work.
INSTANTIATE_TEST_SUITE_P(
    HostOptions, AcceptedOptionsTest,
    testing::Values(
        AcceptedCase{"Defaults",
                     {},
                     {},
                     [](const HostOptions& o) {
                         // cardBase starts at -1, a value that --card cannot set, since it accepts
                         // 1 to FFFF. The text fields are compared through std::string or by their
                         // first character, because an unset one is an empty string.
                         return o.loop == LoopKind::simulated && o.machine == MachineKind::pcIbm &&
                                o.cardBase == -1 && std::string(o.inAddress) == "127.0.0.1" &&
                                o.inPort == 60001 && std::string(o.outHost) == "127.0.0.1" &&
                                o.outPort == 60000 && o.printer[0] == '\0' &&
                                o.tracePath[0] == '\0' && o.frontend == FrontendKind::automatic;
                     }},
        AcceptedCase{"ProgramArgumentsInOrder",
                     {"-a300", "--loop=none", "/T", "file", "--machine=pcterm", "-c"},
                     {"-a300", "/T", "file", "-c"},
                     [](const HostOptions& o) {
                         // The host options stand between program arguments, and these must come
                         // out in their old order. Arguments with a single dash or a slash, and
                         // plain names, are not touched.
                         return o.loop == LoopKind::none && o.machine == MachineKind::pcTerm;
                     }},
        AcceptedCase{"LoopTcp",
                     {"--loop=tcp"},
                     {},
                     [](const HostOptions& o) { return o.loop == LoopKind::tcp; }},
        AcceptedCase{"LoopSimAfterNone",
                     {"--loop=none", "--loop=sim"},
                     {},
                     [](const HostOptions& o) { return o.loop == LoopKind::simulated; }},
        AcceptedCase{"MachineMini",
                     {"--machine=pcmini"},
                     {},
                     [](const HostOptions& o) { return o.machine == MachineKind::pcMini; }},
        AcceptedCase{"MachineAnyCase",
                     {"--machine=PCIBM"},
                     {},
                     [](const HostOptions& o) { return o.machine == MachineKind::pcIbm; }},
        AcceptedCase{"CardHex",
                     {"--card=3e0"},
                     {},
                     [](const HostOptions& o) { return o.cardBase == 0x3E0; }},
        AcceptedCase{"CardWithPrefix",
                     {"--card=0x1700"},
                     {},
                     [](const HostOptions& o) { return o.cardBase == 0x1700; }},
        AcceptedCase{
            "CardLowest", {"--card=1"}, {}, [](const HostOptions& o) { return o.cardBase == 1; }},
        AcceptedCase{"CardHighestForEightRegisters",
                     {"--card=FFF8"},
                     {},
                     [](const HostOptions& o) { return o.cardBase == 0xFFF8; }},
        AcceptedCase{"InPortOnly",
                     {"--in=6000"},
                     {},
                     [](const HostOptions& o) {
                         // A value without a colon is taken as the port alone, and the address
                         // keeps its default.
                         return o.inPort == 6000 && std::string(o.inAddress) == "127.0.0.1";
                     }},
        AcceptedCase{"InAddressAndPort",
                     {"--in=0.0.0.0:65535"},
                     {},
                     [](const HostOptions& o) {
                         // 65535 is the highest port accepted; 65536 is among the refused cases.
                         return o.inPort == 65535 && std::string(o.inAddress) == "0.0.0.0";
                     }},
        AcceptedCase{"InBracketedAddress",
                     {"--in=[::1]:7000"},
                     {},
                     [](const HostOptions& o) {
                         // The brackets keep the colons of the IPv6 address apart from the one
                         // before the port, and they are not stored.
                         return o.inPort == 7000 && std::string(o.inAddress) == "::1";
                     }},
        AcceptedCase{"Out",
                     {"--out=localhost:1"},
                     {},
                     [](const HostOptions& o) {
                         // Port 1 is the lowest accepted; 0 is refused below.
                         return o.outPort == 1 && std::string(o.outHost) == "localhost";
                     }},
        AcceptedCase{
            "PrinterFile",
            {"--printer=/tmp/printer.out"},
            {},
            [](const HostOptions& o) { return std::string(o.printer) == "/tmp/printer.out"; }},
        AcceptedCase{"PrinterCommandWithEquals",
                     {"--printer=|lpr -o a=b"},
                     {},
                     [](const HostOptions& o) { return std::string(o.printer) == "|lpr -o a=b"; }},
        AcceptedCase{"PrinterAtTheLimit",
                     {"--printer=" + std::string(host::hostTextSize - 1, 'p')},
                     {},
                     [](const HostOptions& o) {
                         // The longest text that fits: hostTextSize - 1 characters leave one byte
                         // for the terminating NUL. The refused case PrinterTooLong is one
                         // character longer, so the two together fix the limit.
                         return std::string(o.printer).size() == host::hostTextSize - 1;
                     }},
        AcceptedCase{"Trace",
                     {"--trace=frames.txt"},
                     {},
                     [](const HostOptions& o) { return std::string(o.tracePath) == "frames.txt"; }},
        AcceptedCase{"Headless",
                     {"--headless"},
                     {},
                     [](const HostOptions& o) { return o.frontend == FrontendKind::headless; }},
        AcceptedCase{"BatchTransfersInTheirOrder",
                     {"--upload=README", "-c", "--download=a.txt", "--upload=B", "--timeout=5"},
                     {"-c"},
                     [](const HostOptions& o) {
                         // Uploads and downloads share one list in the order they were given, so
                         // README, a.txt and B take the places 0, 1 and 2. The "-c" between them
                         // goes to the program and uses up no place.
                         return o.batchCount == 3 && o.timeout_s == 5 &&
                                o.batch[0].direction == host::BatchDirection::upload &&
                                std::string(o.batch[0].name) == "README" &&
                                o.batch[1].direction == host::BatchDirection::download &&
                                std::string(o.batch[1].name) == "a.txt" &&
                                std::string(o.batch[2].name) == "B";
                     }},
        AcceptedCase{"NoBatchAndTheDefaultTimeout",
                     {},
                     {},
                     [](const HostOptions& o) { return o.batchCount == 0 && o.timeout_s == 30; }},
        AcceptedCase{
            "NoCommands", {"--no-commands"}, {}, [](const HostOptions& o) { return o.noCommands; }},
        AcceptedCase{"TextDosByDefault",
                     {},
                     {},
                     [](const HostOptions& o) { return o.text == platform::TextForm::dosLines; }},
        AcceptedCase{"TextUnixAnyCase",
                     {"--text=UNIX"},
                     {},
                     [](const HostOptions& o) { return o.text == platform::TextForm::unixLines; }},
        AcceptedCase{"TextDosAfterUnix",
                     {"--text=unix", "--text=dos"},
                     {},
                     [](const HostOptions& o) { return o.text == platform::TextForm::dosLines; }},
        AcceptedCase{"AllowCommands",
                     {"--allow-commands"},
                     {},
                     [](const HostOptions& o) { return o.allowCommands && !o.noCommands; }},
        // Names are looked up only when the TCP loop is built.
        AcceptedCase{"AllowFromAsWritten",
                     {"--allow-from=192.168.1.0/24, fd00::/8,no-such-host.invalid"},
                     {},
                     [](const HostOptions& o) {
                         // The list is kept letter for letter, with the blank after the first
                         // comma. The last name cannot be resolved, so this case would fail if
                         // parsing looked names up.
                         return std::string(o.allowFrom) ==
                                "192.168.1.0/24, fd00::/8,no-such-host.invalid";
                     }},
        AcceptedCase{
            "AnyAddressWithoutAllowFrom",
            {},
            {},
            [](const HostOptions& o) { return o.allowFrom[0] == '\0' && !o.allowCommands; }},
        AcceptedCase{"DoubleDashEndsHostOptions",
                     {"--headless", "--", "--loop=none", "-2"},
                     {"--loop=none", "-2"},
                     [](const HostOptions& o) {
                         // The "--" itself is removed, and what follows goes to the program even
                         // if it looks like a host option. That is why the loop is still the
                         // simulated one despite "--loop=none".
                         return o.frontend == FrontendKind::headless &&
                                o.loop == LoopKind::simulated;
                     }}),
    testsupport::ByName());

// messagePart is searched for anywhere in standard error, so a case fixes only the words that
// matter to it and the rest of the message may change.
struct RejectedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* messagePart;
};

class RejectedOptionsTest : public testing::TestWithParam<RejectedCase> {};

// The complaint belongs on standard error; standard output must stay empty, so that a caller who
// reads it does not take an error for an answer.
TEST_P(RejectedOptionsTest, IsAUsageErrorWithAMessage) {
    const Parsed parsed = parse(GetParam().arguments);
    EXPECT_EQ(parsed.result, HostOptionResult::exitUsage);
    EXPECT_NE(parsed.err.find(GetParam().messagePart), std::string::npos) << parsed.err;
    EXPECT_EQ(parsed.out, "");
}

// Many cases sit one step past a limit: port 65536, an upload name of 32 characters where 31 fit,
// a download name of 51 where 50 fit, and 33 transfers where 32 are allowed. A card has eight
// registers, so FFF8 ends exactly at FFFF and FFF9 would end at 10000. With pcmini even FFF8 is
// refused, and there --machine follows --card, so this check has to wait until both options are
// known.
INSTANTIATE_TEST_SUITE_P(
    HostOptions, RejectedOptionsTest,
    testing::Values(
        RejectedCase{.name = "Unknown",
                     .arguments = {"--colour"},
                     .messagePart = "unknown option: --colour"},
        RejectedCase{.name = "UnknownWithValue",
                     .arguments = {"--colour=red"},
                     .messagePart = "unknown option"},
        RejectedCase{
            .name = "LoopValue", .arguments = {"--loop=ring"}, .messagePart = "--loop=ring"},
        RejectedCase{
            .name = "LoopMissingValue", .arguments = {"--loop"}, .messagePart = "needs a value"},
        RejectedCase{.name = "MachineValue",
                     .arguments = {"--machine=pcjr"},
                     .messagePart = "pcibm, pcterm or pcmini"},
        RejectedCase{
            .name = "CardNotHex", .arguments = {"--card=12g"}, .messagePart = "hexadecimal"},
        RejectedCase{.name = "CardEmpty", .arguments = {"--card="}, .messagePart = "hexadecimal"},
        RejectedCase{.name = "CardTooLarge",
                     .arguments = {"--card=10000"},
                     .messagePart = "hexadecimal, 1 to FFFF"},
        RejectedCase{
            .name = "CardZero", .arguments = {"--card=0"}, .messagePart = "hexadecimal, 1 to FFFF"},
        RejectedCase{.name = "CardZeroWithPrefix",
                     .arguments = {"--card=0x0000"},
                     .messagePart = "1 to FFFF"},
        RejectedCase{.name = "CardRegistersPastTheTop",
                     .arguments = {"--card=FFF9"},
                     .messagePart = "beyond port FFFF"},
        RejectedCase{.name = "MiniCardRegistersPastTheTop",
                     .arguments = {"--card=FFF8", "--machine=pcmini"},
                     .messagePart = "beyond port FFFF"},
        RejectedCase{.name = "PortZero", .arguments = {"--in=0"}, .messagePart = "1 to 65535"},
        RejectedCase{
            .name = "PortTooLarge", .arguments = {"--in=65536"}, .messagePart = "1 to 65535"},
        RejectedCase{.name = "PortNotANumber",
                     .arguments = {"--out=host:http"},
                     .messagePart = "1 to 65535"},
        RejectedCase{
            .name = "OutWithoutHost", .arguments = {"--out=60000"}, .messagePart = "HOST:PORT"},
        RejectedCase{
            .name = "EmptyAddress", .arguments = {"--in=:6000"}, .messagePart = "empty address"},
        RejectedCase{.name = "AddressTooLong",
                     .arguments = {"--out=" + std::string(host::hostTextSize, 'h') + ":1"},
                     .messagePart = "too long"},
        RejectedCase{.name = "PrinterTooLong",
                     .arguments = {"--printer=" + std::string(host::hostTextSize, 'p')},
                     .messagePart = "too long"},
        RejectedCase{.name = "TraceEmpty", .arguments = {"--trace="}, .messagePart = "empty value"},
        RejectedCase{.name = "FlagWithValue",
                     .arguments = {"--headless=yes"},
                     .messagePart = "takes no value"},
        RejectedCase{
            .name = "UploadEmpty", .arguments = {"--upload="}, .messagePart = "empty value"},
        RejectedCase{.name = "UploadLongerThanItsPrompt",
                     .arguments = {"--upload=" + std::string(32, 'u')},
                     .messagePart = "longer than 31"},
        RejectedCase{.name = "DownloadLongerThanItsPrompt",
                     .arguments = {"--download=" + std::string(51, 'd')},
                     .messagePart = "longer than 50"},
        RejectedCase{.name = "UploadWithABlank",
                     .arguments = {"--upload=A B"},
                     .messagePart = "without blanks"},
        RejectedCase{.name = "DownloadMissingValue",
                     .arguments = {"--download"},
                     .messagePart = "needs a value"},
        RejectedCase{.name = "TooManyTransfers",
                     .arguments = std::vector<std::string>(33, "--upload=X"),
                     .messagePart = "at most 32"},
        RejectedCase{
            .name = "TimeoutZero", .arguments = {"--timeout=0"}, .messagePart = "whole seconds"},
        RejectedCase{.name = "TimeoutNotANumber",
                     .arguments = {"--timeout=2s"},
                     .messagePart = "whole seconds"},
        RejectedCase{.name = "TimeoutTooLong",
                     .arguments = {"--timeout=86401"},
                     .messagePart = "whole seconds"},
        RejectedCase{
            .name = "TextValue", .arguments = {"--text=mac"}, .messagePart = "dos or unix"},
        RejectedCase{
            .name = "TextMissingValue", .arguments = {"--text"}, .messagePart = "needs a value"},
        RejectedCase{.name = "NoCommandsWithValue",
                     .arguments = {"--no-commands=1"},
                     .messagePart = "takes no value"},
        RejectedCase{.name = "AllowCommandsWithValue",
                     .arguments = {"--allow-commands=yes"},
                     .messagePart = "takes no value"},
        RejectedCase{.name = "AllowFromMissingValue",
                     .arguments = {"--allow-from"},
                     .messagePart = "needs a value"},
        RejectedCase{
            .name = "AllowFromEmpty", .arguments = {"--allow-from="}, .messagePart = "empty value"},
        RejectedCase{.name = "AllowFromPrefixTooLong",
                     .arguments = {"--allow-from=10.0.0.0/33"},
                     .messagePart = "prefix must be 0 to 32 bits for IPv4, 0 to 128 for IPv6 "
                                    "(10.0.0.0/33): --allow-from=10.0.0.0/33"},
        RejectedCase{.name = "AllowFromPrefixOnAName",
                     .arguments = {"--allow-from=127.0.0.1,localhost/8"},
                     .messagePart = "not a name (localhost/8): --allow-from="},
        RejectedCase{.name = "AllowFromEmptyEntry",
                     .arguments = {"--allow-from=127.0.0.1,,::1"},
                     .messagePart = "empty entry: --allow-from=127.0.0.1,,::1"}),
    testsupport::ByName());

// The "-2" in front is a program argument and must not keep --help from answering. A new option
// has to be added to this list by hand, or its absence from the help goes unnoticed.
TEST(HostOptionsTest, HelpListsEveryOptionAndEndsSuccessfully) {
    const Parsed parsed = parse({"-2", "--help"});
    EXPECT_EQ(parsed.result, HostOptionResult::exitSuccess);
    for (const char* option :
         {"--help", "--version", "--loop=sim|tcp|none", "--machine=pcibm|pcterm|pcmini",
          "--card=HEX", "--in=[ADDR:]PORT", "--out=HOST:PORT", "--printer=PATH|'|COMMAND'",
          "--trace=FILE", "--headless", "--upload=NAME", "--download=FILE", "--timeout=S",
          "--no-commands", "--allow-commands", "--allow-from=HOST[,HOST...]", "--text=dos|unix"}) {
        EXPECT_NE(parsed.out.find(option), std::string::npos) << option;
    }
    // Walks through the help line by line and requires at most 80 characters in each, not counting
    // the newline.
    std::size_t start = 0;
    while (start < parsed.out.size()) {
        const std::size_t end = parsed.out.find('\n', start);
        // The last line must end with a newline as well. The assertion also protects the loop:
        // npos + 1 wraps to 0, which would send start back to the beginning for ever.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 80u) << parsed.out.substr(start, end - start);
        // Continues behind the newline. After the last line start equals the size of the text,
        // which ends the loop.
        start = end + 1;
    }
}

// The whole output is compared, newline included, so this text has to change together with the
// program's version.
TEST(HostOptionsTest, VersionAnswersAndEndsSuccessfully) {
    const Parsed parsed = parse({"--version"});
    EXPECT_EQ(parsed.result, HostOptionResult::exitSuccess);
    EXPECT_EQ(parsed.out, "talvor 1.1\n");
}

}  // namespace
