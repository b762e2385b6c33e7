/*
 * Checks the notes that the host program writes when it starts: one for command-line arguments it
 * ignores, one for a simulated card that sits elsewhere than the program looked. Both functions
 * print to a stream, so the tests run them through `written`, which lends them a stream in memory
 * and returns the text. The cases are tables that give the input and the whole expected text, line
 * ends included. An empty expected text means that the function must stay silent.
 */
#include "host/start_notes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

using testsupport::PrintTo;

using host::LoopKind;
using host::MachineKind;

// What `write` puts on a stream, kept in memory.
std::string written(const std::function<void(std::FILE*)>& write) {
    // The stream is told of one byte less than the buffer has, and the buffer starts zeroed, so
    // the last byte stays zero and the text is terminated even when the notes fill the stream. At
    // most 1023 characters can be compared; a case with longer notes needs a larger buffer.
    char buffer[1024] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    EXPECT_NE(out, nullptr);
    write(out);
    // Closing flushes what the stream still holds into `buffer`. Reading the buffer before this
    // could find it empty or cut short.
    std::fclose(out);
    return buffer;
}

struct IgnoredCase {
    const char* name;
    // Without the program name, which the test puts in front, so an empty list stands for a bare
    // start of the program.
    std::vector<std::string> arguments;
    const char* notes;
};

class IgnoredArguments : public testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredArguments, AreNamedOnStandardError) {
    // The list has the shape of main's arguments but no closing null pointer, so the function
    // under test has to stop at the count it is given.
    std::vector<const char*> argv{"talvor"};
    // The loop takes references because `c_str()` points into the strings of the parameter, which
    // outlive the call. With a copy for each turn, the stored pointers would dangle.
    for (const std::string& argument : GetParam().arguments) {
        argv.push_back(argument.c_str());
    }
    const std::string notes = written([&](std::FILE* out) {
        host::noteIgnoredArguments(static_cast<int>(argv.size()), argv.data(), out);
    });
    EXPECT_EQ(notes, GetParam().notes);
}

// The first argument that is not an option ends the options: in `-c file -t` the `-t` is reported
// too. A hint is added when the option letters just before that word end in a letter still lacking
// its value, as in `-f log.txt` or `-cF log`. In `-flog x` the name is there already, and in `-a2f
// x` the `f` is a hex digit of the port, so neither gets a hint. An ill-formed option such as `-x`
// yields no notes, whatever follows it.
INSTANTIATE_TEST_SUITE_P(
    Notes, IgnoredArguments,
    testing::Values(
        IgnoredCase{.name = "NoArguments", .arguments = {}, .notes = ""},
        IgnoredCase{.name = "OptionsOnly", .arguments = {"-2c", "/t", "-a300"}, .notes = ""},
        IgnoredCase{
            .name = "AWord", .arguments = {"foo"}, .notes = "talvor: ignoring argument 'foo'\n"},
        IgnoredCase{.name = "EverythingFromTheFirstWordOn",
                    .arguments = {"-c", "file", "-t"},
                    .notes = "talvor: ignoring argument 'file'\ntalvor: ignoring argument '-t'\n"},
        IgnoredCase{.name = "NameAfterASpace",
                    .arguments = {"-f", "log.txt"},
                    .notes = "talvor: ignoring argument 'log.txt' (-f takes the name in the same "
                             "argument: -flog.txt)\n"},
        IgnoredCase{.name = "NameAfterSharedLetters",
                    .arguments = {"-cF", "log"},
                    .notes = "talvor: ignoring argument 'log' (-f takes the name in the same "
                             "argument: -flog)\n"},
        IgnoredCase{.name = "PortAfterASpace",
                    .arguments = {"-a", "300"},
                    .notes = "talvor: ignoring argument '300' (-a takes the port in the same "
                             "argument: -a300)\n"},
        IgnoredCase{.name = "NamedLogThenAWord",
                    .arguments = {"-flog", "x"},
                    .notes = "talvor: ignoring argument 'x'\n"},
        IgnoredCase{.name = "HexDigitsSwallowTheF",
                    .arguments = {"-a2f", "x"},
                    .notes = "talvor: ignoring argument 'x'\n"},
        IgnoredCase{.name = "ALetterBetweenAAndTheEnd",
                    .arguments = {"-ac", "x"},
                    .notes = "talvor: ignoring argument 'x'\n"},
        IgnoredCase{
            .name = "IllFormedOptionEndsTheProgramFirst", .arguments = {"-x", "foo"}, .notes = ""}),
    testsupport::ByName());

struct CardCase {
    const char* name;
    LoopKind loop;
    MachineKind machine;
    int cardBase;  // --card, -1 when absent
    // Where the program looked: the base address it used, and whether the terminal option had
    // forced that address.
    host::CardSearch search;
    const char* notes;
};

class MissingCard : public testing::TestWithParam<CardCase> {};

TEST_P(MissingCard, SaysWhereTheSimulatedCardSits) {
    const CardCase& c = GetParam();
    // The case sets just the three fields that matter here; the others keep the defaults of the
    // options type.
    host::HostOptions options;
    options.loop = c.loop;
    options.machine = c.machine;
    options.cardBase = c.cardBase;
    EXPECT_EQ(written([&](std::FILE* out) { host::noteMissingCard(options, c.search, out); }),
              c.notes);
}

// Addresses are printed in hex without a prefix, so 0x2E0 must appear as `2E0`. With `.cardBase =
// -1` the cases expect the card at 1700. The second line depends on what can be changed: a forced
// terminal search with no `--card` is told to add `-a1700`, a moved card gets both ways to bring
// the two addresses together, and pcmini is told to change `--card`, as its search address is
// fixed. Equal addresses give no note.
INSTANTIATE_TEST_SUITE_P(
    Notes, MissingCard,
    testing::Values(
        CardCase{.name = "TerminalOptionOnTheBiosMachine",
                 .loop = LoopKind::simulated,
                 .machine = MachineKind::pcIbm,
                 .cardBase = -1,
                 .search = {.programBase = 0x98, .terminalForced = true},
                 .notes = "talvor: the simulated card sits at 1700, not at 98\n"
                          "talvor: -t looks for the card at 98 unless -a names the port: type "
                          "-t -a1700, or --machine=pcterm for the terminal machine with its card "
                          "at 98\n"},
        CardCase{.name = "TerminalOptionWithAMovedCard",
                 .loop = LoopKind::simulated,
                 .machine = MachineKind::pcIbm,
                 .cardBase = 0x300,
                 .search = {.programBase = 0x98, .terminalForced = true},
                 .notes = "talvor: the simulated card sits at 300, not at 98\n"
                          "talvor: --card=98 moves the card there, or -a300 looks where it sits\n"},
        CardCase{.name = "BaseOptionElsewhere",
                 .loop = LoopKind::tcp,
                 .machine = MachineKind::pcIbm,
                 .cardBase = -1,
                 .search = {.programBase = 0x300, .terminalForced = false},
                 .notes = "talvor: the simulated card sits at 1700, not at 300\n"
                          "talvor: --card=300 moves the card there, or -a1700 looks where it "
                          "sits\n"},
        CardCase{.name = "CardMovedWithoutTheBaseOption",
                 .loop = LoopKind::simulated,
                 .machine = MachineKind::pcTerm,
                 .cardBase = 0x2E0,
                 .search = {.programBase = 0x98, .terminalForced = false},
                 .notes = "talvor: the simulated card sits at 2E0, not at 98\n"
                          "talvor: --card=98 moves the card there, or -a2E0 looks where it sits\n"},
        CardCase{.name = "MiniLooksOnlyAtItsOwnPort",
                 .loop = LoopKind::simulated,
                 .machine = MachineKind::pcMini,
                 .cardBase = 0x300,
                 .search = {.programBase = 0x21, .terminalForced = false},
                 .notes = "talvor: the simulated card sits at 300, not at 21\n"
                          "talvor: on pcmini the program always looks at 21: leave --card out, "
                          "or type --card=21\n"},
        CardCase{.name = "NoLoopHasNoCard",
                 .loop = LoopKind::none,
                 .machine = MachineKind::pcIbm,
                 .cardBase = -1,
                 .search = {.programBase = 0x1700, .terminalForced = false},
                 .notes = "talvor: --loop=none runs without a card; --loop=sim or --loop=tcp "
                          "has one\n"},
        CardCase{.name = "LookedWhereItSits",
                 .loop = LoopKind::simulated,
                 .machine = MachineKind::pcIbm,
                 .cardBase = 0x300,
                 .search = {.programBase = 0x300, .terminalForced = false},
                 .notes = ""}),
    testsupport::ByName());

}  // namespace
