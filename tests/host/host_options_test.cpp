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

struct Parsed {
    HostOptionResult result;
    std::vector<std::string> remaining;
    HostOptions options;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "talvor");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    Parsed parsed{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.result = host::takeHostOptions(argc, argv.data(), parsed.options);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    if (parsed.result == HostOptionResult::run) {
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
        for (int i = 1; i < argc; ++i) {
            parsed.remaining.emplace_back(argv[static_cast<std::size_t>(i)]);
        }
    }
    return parsed;
}

struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> remaining;
    std::function<bool(const HostOptions&)> check;
};

class AcceptedOptionsTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedOptionsTest, SetsItAndKeepsTheProgramArguments) {
    const Parsed parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.result, HostOptionResult::run) << parsed.err;
    EXPECT_EQ(parsed.remaining, GetParam().remaining);
    EXPECT_TRUE(GetParam().check(parsed.options));
    EXPECT_EQ(parsed.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    HostOptions, AcceptedOptionsTest,
    testing::Values(
        AcceptedCase{"Defaults",
                     {},
                     {},
                     [](const HostOptions& o) {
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
                         return o.inPort == 6000 && std::string(o.inAddress) == "127.0.0.1";
                     }},
        AcceptedCase{"InAddressAndPort",
                     {"--in=0.0.0.0:65535"},
                     {},
                     [](const HostOptions& o) {
                         return o.inPort == 65535 && std::string(o.inAddress) == "0.0.0.0";
                     }},
        AcceptedCase{"InBracketedAddress",
                     {"--in=[::1]:7000"},
                     {},
                     [](const HostOptions& o) {
                         return o.inPort == 7000 && std::string(o.inAddress) == "::1";
                     }},
        AcceptedCase{"Out",
                     {"--out=localhost:1"},
                     {},
                     [](const HostOptions& o) {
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
        AcceptedCase{"DoubleDashEndsHostOptions",
                     {"--headless", "--", "--loop=none", "-2"},
                     {"--loop=none", "-2"},
                     [](const HostOptions& o) {
                         return o.frontend == FrontendKind::headless &&
                                o.loop == LoopKind::simulated;
                     }}),
    testsupport::ByName());

struct RejectedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* messagePart;
};

class RejectedOptionsTest : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedOptionsTest, IsAUsageErrorWithAMessage) {
    const Parsed parsed = parse(GetParam().arguments);
    EXPECT_EQ(parsed.result, HostOptionResult::exitUsage);
    EXPECT_NE(parsed.err.find(GetParam().messagePart), std::string::npos) << parsed.err;
    EXPECT_EQ(parsed.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    HostOptions, RejectedOptionsTest,
    testing::Values(
        RejectedCase{"Unknown", {"--colour"}, "unknown option: --colour"},
        RejectedCase{"UnknownWithValue", {"--colour=red"}, "unknown option"},
        RejectedCase{"LoopValue", {"--loop=ring"}, "--loop=ring"},
        RejectedCase{"LoopMissingValue", {"--loop"}, "needs a value"},
        RejectedCase{"MachineValue", {"--machine=pcjr"}, "pcibm, pcterm or pcmini"},
        RejectedCase{"CardNotHex", {"--card=12g"}, "hexadecimal"},
        RejectedCase{"CardEmpty", {"--card="}, "hexadecimal"},
        RejectedCase{"CardTooLarge", {"--card=10000"}, "hexadecimal, 1 to FFFF"},
        RejectedCase{"CardZero", {"--card=0"}, "hexadecimal, 1 to FFFF"},
        RejectedCase{"CardZeroWithPrefix", {"--card=0x0000"}, "1 to FFFF"},
        RejectedCase{"CardRegistersPastTheTop", {"--card=FFF9"}, "beyond port FFFF"},
        RejectedCase{
            "MiniCardRegistersPastTheTop", {"--card=FFF8", "--machine=pcmini"}, "beyond port FFFF"},
        RejectedCase{"PortZero", {"--in=0"}, "1 to 65535"},
        RejectedCase{"PortTooLarge", {"--in=65536"}, "1 to 65535"},
        RejectedCase{"PortNotANumber", {"--out=host:http"}, "1 to 65535"},
        RejectedCase{"OutWithoutHost", {"--out=60000"}, "HOST:PORT"},
        RejectedCase{"EmptyAddress", {"--in=:6000"}, "empty address"},
        RejectedCase{
            "AddressTooLong", {"--out=" + std::string(host::hostTextSize, 'h') + ":1"}, "too long"},
        RejectedCase{
            "PrinterTooLong", {"--printer=" + std::string(host::hostTextSize, 'p')}, "too long"},
        RejectedCase{"TraceEmpty", {"--trace="}, "empty value"},
        RejectedCase{"FlagWithValue", {"--headless=yes"}, "takes no value"},
        RejectedCase{"UploadEmpty", {"--upload="}, "empty value"},
        RejectedCase{
            "UploadLongerThanItsPrompt", {"--upload=" + std::string(32, 'u')}, "longer than 31"},
        RejectedCase{"DownloadLongerThanItsPrompt",
                     {"--download=" + std::string(51, 'd')},
                     "longer than 50"},
        RejectedCase{"UploadWithABlank", {"--upload=A B"}, "without blanks"},
        RejectedCase{"DownloadMissingValue", {"--download"}, "needs a value"},
        RejectedCase{"TooManyTransfers", std::vector<std::string>(33, "--upload=X"), "at most 32"},
        RejectedCase{"TimeoutZero", {"--timeout=0"}, "whole seconds"},
        RejectedCase{"TimeoutNotANumber", {"--timeout=2s"}, "whole seconds"},
        RejectedCase{"TimeoutTooLong", {"--timeout=86401"}, "whole seconds"},
        RejectedCase{"NoCommandsWithValue", {"--no-commands=1"}, "takes no value"}),
    testsupport::ByName());

TEST(HostOptionsTest, HelpListsEveryOptionAndEndsSuccessfully) {
    const Parsed parsed = parse({"-2", "--help"});
    EXPECT_EQ(parsed.result, HostOptionResult::exitSuccess);
    for (const char* option :
         {"--help", "--version", "--loop=sim|tcp|none", "--machine=pcibm|pcterm|pcmini",
          "--card=HEX", "--in=[ADDR:]PORT", "--out=HOST:PORT", "--printer=PATH|'|COMMAND'",
          "--trace=FILE", "--headless", "--upload=NAME", "--download=FILE", "--timeout=S",
          "--no-commands"}) {
        EXPECT_NE(parsed.out.find(option), std::string::npos) << option;
    }
    std::size_t start = 0;
    while (start < parsed.out.size()) {
        const std::size_t end = parsed.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 80u) << parsed.out.substr(start, end - start);
        start = end + 1;
    }
}

TEST(HostOptionsTest, VersionAnswersAndEndsSuccessfully) {
    const Parsed parsed = parse({"--version"});
    EXPECT_EQ(parsed.result, HostOptionResult::exitSuccess);
    EXPECT_EQ(parsed.out, "talvor 1.1\n");
}

}  // namespace
