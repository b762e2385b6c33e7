// What the program says at start-up, as a user running it sees it: standard
// output and error together, and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/loop_process.h"
#include "tests/support/case_names.h"

namespace {

using testsupport::PrintTo;

using e2etest::Directory;
using e2etest::Process;

// Printed once the program is up. Tests wait for it to know that start-up is over, and its absence
// shows that the program ended before that point.
constexpr char banner[] = "Press the F4 key for help.";

struct EndingCase {
    const char* name;
    std::vector<std::string> arguments;
    // In the table below, 1 goes with a card that is not found or not there, and 2 with an option
    // value that cannot be used.
    int status;
    std::vector<const char*> output;  // in this order
};

// Runs the program once for each row of the table, in an empty directory of its own, and expects
// it to end by itself with the row's status and messages.
class EndsAtStartUp : public testing::TestWithParam<EndingCase> {};

TEST_P(EndsAtStartUp, WithItsStatusAndWhatToTypeInstead) {
    const EndingCase& c = GetParam();
    Directory directory;
    std::vector<std::string> arguments{"--headless"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The directory is declared before the process and so is destroyed after it; the program never
    // outlives its working directory.
    Process talvor(e2etest::binary("talvor"), arguments, directory.path);
    ASSERT_EQ(talvor.waitForExit(), c.status) << talvor.output();
    std::size_t from = 0;
    for (const char* text : c.output) {
        ASSERT_TRUE(talvor.waitFor(text, 1000, from)) << text << " in\n" << talvor.output();
        // The search goes on one character after the start of this match, so the next text must
        // begin later in the output. The assertion above guarantees that find succeeds here.
        from = talvor.output().find(text, from) + 1;
    }
    EXPECT_EQ(talvor.output().find(banner), std::string::npos) << talvor.output();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EndsAtStartUp,
    testing::Values(
        EndingCase{"TerminalOptionOnTheBiosMachine",
                   {"-t"},
                   1,
                   {"ERROR: no TALVOR card at address 98",
                    "talvor: the simulated card sits at 1700, not at 98",
                    "type -t -a1700, or --machine=pcterm"}},
        EndingCase{"BaseOptionElsewhere",
                   {"-a300"},
                   1,
                   {"ERROR: no TALVOR card at address 300",
                    "--card=300 moves the card there, or -a1700 looks where it sits"}},
        EndingCase{"CardMovedAlone",
                   {"--card=2e0"},
                   1,
                   {"ERROR: no TALVOR card at address 1700", "sits at 2E0, not at 1700"}},
        EndingCase{"NoCard", {"--loop=none"}, 1, {"--loop=none runs without a card"}},
        EndingCase{
            "CardZero", {"--card=0"}, 2, {"talvor: card base must be hexadecimal, 1 to FFFF"}},
        EndingCase{"AllowFromUnknownHost",
                   {"--loop=tcp", "--allow-from=no-such-host.invalid"},
                   2,
                   {"talvor: unknown host (no-such-host.invalid): "
                    "--allow-from=no-such-host.invalid\n"}},
        EndingCase{"AllowFromBadPrefix",
                   {"--allow-from=192.168.1.0/40"},
                   2,
                   {"talvor: prefix must be 0 to 32 bits for IPv4, 0 to 128 for IPv6 "
                    "(192.168.1.0/40): --allow-from=192.168.1.0/40\n"}},
        EndingCase{"AllowFromHostBits",
                   {"--loop=tcp", "--allow-from=192.168.1.5/2"},
                   2,
                   {"talvor: address has bits set beyond its prefix (192.168.1.5/2)"}},
        EndingCase{"UnwritableTrace",
                   {"--trace=missing-directory/frames"},
                   2,
                   {"talvor: cannot write the trace missing-directory/frames: No such file"}}),
    testsupport::ByName());

TEST(StartUp, ArgumentsTheProgramDoesNotReadAreNamed) {
    Directory directory;
    Process talvor(e2etest::binary("talvor"), {"--headless", "-c", "-f", "log.txt", "foo"},
                   directory.path);
    ASSERT_TRUE(talvor.waitFor(banner)) << talvor.output();
    // Both lines are searched for as one string, so they must come in the order of the arguments
    // with nothing between them. The -c option is read and therefore not named.
    EXPECT_NE(talvor.output().find("talvor: ignoring argument 'log.txt' (-f takes the name in the "
                                   "same argument: -flog.txt)\n"
                                   "talvor: ignoring argument 'foo'\n"),
              std::string::npos)
        << talvor.output();
}

TEST(StartUp, TheCardAtItsMovedAddressIsFound) {
    Directory directory;
    // Both sides move together here, and the different case of 2e0 and 2E0 must not matter.
    Process talvor(e2etest::binary("talvor"), {"--headless", "--card=2e0", "-a2E0"},
                   directory.path);
    ASSERT_TRUE(talvor.waitFor(banner)) << talvor.output();
    EXPECT_EQ(talvor.output().find("talvor:"), std::string::npos) << talvor.output();
}

struct OpenPortCase {
    const char* name;
    std::vector<std::string> extra;
    const char* warning;  // after "beyond loopback: "
};

class OpenLoopPort : public testing::TestWithParam<OpenPortCase> {};

// A loop port that other hosts can reach is a warning that says who may
// connect and what they can do there: run commands only when asked to.
TEST_P(OpenLoopPort, IsAWarningThatSaysWhetherCommandsRun) {
    const OpenPortCase& c = GetParam();
    Directory directory;
    const std::string in = "0.0.0.0:" + std::to_string(e2etest::freePorts(1)[0]);
    std::vector<std::string> arguments{"--headless", "--loop=tcp", "--in=" + in};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    Process talvor(e2etest::binary("talvor"), arguments, directory.path);
    ASSERT_TRUE(talvor.waitFor(banner)) << talvor.output();
    EXPECT_NE(talvor.output().find("talvor: warning: the loop listens on " + in +
                                   ", beyond loopback: " + c.warning + "\n"),
              std::string::npos)
        << talvor.output();
}

INSTANTIATE_TEST_SUITE_P(
    Options, OpenLoopPort,
    testing::Values(
        OpenPortCase{.name = "CommandsRefused",
                     .extra = {},
                     .warning = "any peer that can reach it can read and write files in the "
                                "working directory; its commands are refused (--allow-commands "
                                "runs them)"},
        OpenPortCase{.name = "CommandsAllowed",
                     .extra = {"--allow-commands"},
                     .warning = "any peer that can reach it can run commands and read and write "
                                "files in the working directory"},
        OpenPortCase{.name = "NoCommands",
                     .extra = {"--no-commands"},
                     .warning = "any peer that can reach it can read and write files in the "
                                "working directory; its commands are refused (--no-commands)"},
        OpenPortCase{.name = "FromSomeAddresses",
                     .extra = {"--allow-commands", "--allow-from=127.0.0.1,192.0.2.0/24"},
                     .warning = "any peer at an address that --allow-from names can run commands "
                                "and read and write files in the working directory"}),
    testsupport::ByName());

// Said before anything else, on whatever loop.
TEST(StartUp, NoCommandsWinsOverAllowCommandsAndSaysSo) {
    Directory directory;
    Process talvor(e2etest::binary("talvor"), {"--headless", "--allow-commands", "--no-commands"},
                   directory.path);
    ASSERT_TRUE(talvor.waitFor(banner)) << talvor.output();
    EXPECT_EQ(talvor.output().rfind("talvor: --no-commands wins over --allow-commands: the "
                                    "loop's commands are refused\n",
                                    0),
              0u)
        << talvor.output();
}

TEST(StartUp, ALoopbackPortIsNoWarning) {
    Directory directory;
    const std::string in = "127.0.0.1:" + std::to_string(e2etest::freePorts(1)[0]);
    Process talvor(e2etest::binary("talvor"), {"--headless", "--loop=tcp", "--in=" + in},
                   directory.path);
    ASSERT_TRUE(talvor.waitFor(banner)) << talvor.output();
    // The program's own messages start with "talvor:", so this rules out every one of them and not
    // just the warning.
    EXPECT_EQ(talvor.output().find("talvor:"), std::string::npos) << talvor.output();
}

// Without a status line, a port that is taken is said on standard error.
TEST(StartUp, AHeadlessRunWhosePortIsTakenSaysSo) {
    Directory directory;
    const std::string port = std::to_string(e2etest::freePorts(1)[0]);
    Process first(e2etest::binary("talvor"), {"--headless", "--loop=tcp", "--in=" + port},
                  directory.path);
    // The first program must be up, and so hold the port, before the second starts; otherwise it
    // would be open which of the two fails to listen.
    ASSERT_TRUE(first.waitFor(banner)) << first.output();
    Process second(e2etest::binary("talvor"), {"--headless", "--loop=tcp", "--in=" + port},
                   directory.path);
    ASSERT_TRUE(second.waitFor(banner)) << second.output();
    EXPECT_NE(second.output().find("talvor: cannot listen for the loop on 127.0.0.1:" + port +
                                   " (Address already in use); --in=PORT picks another\n"),
              std::string::npos)
        << second.output();
    EXPECT_EQ(first.output().find("talvor:"), std::string::npos) << first.output();
}

}  // namespace
