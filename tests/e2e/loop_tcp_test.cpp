// The loop over TCP on loopback: talvor and talvor-handheld as processes,
// peers that go away and come back, garbled and missing peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "handheld/file_store.h"
#include "tests/e2e/loop_process.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/system_fixture.h"

namespace {

using testsupport::PrintTo;

using e2etest::Directory;
using e2etest::Process;

// Runs the PC and the handheld as separate processes joined by TCP connections in a ring, and
// checks that they set up the loop, exchange files and text, and survive a peer that is late,
// killed or sending garbage. A test takes free ports, starts the programs so that one's output
// port is the next one's input port, and waits for a note in the output before it goes on. Those
// waits set the order, as the processes run on their own.
constexpr char setUpNote[] = "note: loop: 1 device, PC at 1 (PCIBM)";

std::string endpoint(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The programs may start in any order. For two of them the ports are crossed: the PC gets
// (ports[0], ports[1]) and the handheld gets (ports[1], ports[0]).
std::unique_ptr<Process> startPc(const Directory& directory, std::uint16_t in, std::uint16_t out,
                                 const char* machineKind = "pcibm") {
    return std::make_unique<Process>(
        e2etest::binary("talvor"),
        std::vector<std::string>{"--loop=tcp", "--headless",
                                 "--machine=" + std::string(machineKind), "--in=" + endpoint(in),
                                 "--out=" + endpoint(out)},
        directory.path);
}

// A PC whose loop port is open to every host, with these further options.
std::unique_ptr<Process> startOpenPc(const Directory& directory, std::uint16_t in,
                                     std::uint16_t out, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{
        "--loop=tcp", "--headless", "--in=0.0.0.0:" + std::to_string(in), "--out=" + endpoint(out)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(e2etest::binary("talvor"), arguments, directory.path);
}

std::unique_ptr<Process> startHandheld(const Directory& directory, std::uint16_t in,
                                       std::uint16_t out) {
    return std::make_unique<Process>(
        e2etest::binary("talvor-handheld"),
        std::vector<std::string>{"--in=" + std::to_string(in), "--out=" + endpoint(out)},
        directory.path);
}

// A sample file of the handheld's store, as it travels.
std::string sampleFile(const char* name) {
    // The expected bytes come from a store in the test process, so they do not depend on the
    // program under test.
    auto store = std::make_unique<handheld::FileStore>();
    store->reset();
    return testsupport::storedFile(*store, name);
}

class TcpLoop : public testing::Test {
  protected:
    Directory pcDirectory;
    Directory handheldDirectory;
};

TEST_F(TcpLoop, TheTwoProgramsSetUpTheLoopAndServeEachOther) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();

    // The handheld's display is the PC.
    handheld->write("devs\n");
    ASSERT_TRUE(pc->waitFor(" 1 PCIBM (display)")) << pc->output();

    // A named upload and a download.
    handheld->write("put HELLO\n");
    // The get below asks for this same file, so the upload must be complete first.
    ASSERT_TRUE(e2etest::waitForFile(pcDirectory.path / "HELLO.BAS", sampleFile("HELLO")));
    handheld->write("get HELLO.BAS\n");
    ASSERT_TRUE(handheld->waitFor("note: stored HELLO: BASIC, 1 blocks")) << handheld->output();

    // The end of input ends the handheld with status 0, while the PC goes on without its peer.
    handheld->closeInput();
    ASSERT_TRUE(handheld->waitFor("note: end of input"));
    EXPECT_EQ(handheld->waitForExit(), 0);
    EXPECT_TRUE(pc->running());
}

// A prompt open on the PC holds the loop; the handheld waits for it instead
// of setting the loop up again, whose display text the PC's echo skip would
// then take for the echo, storing the echo as a file.
TEST_F(TcpLoop, AnUploadAnsweredAfterAWhileIsStoredUnderItsName) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    // The escape sequence a terminal sends for F1.
    pc->write("\033OP");
    ASSERT_TRUE(pc->waitFor("Upload which file to PC?")) << pc->output();
    // Longer than the handheld once waited for a frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    pc->write("HELLO\r");
    ASSERT_TRUE(e2etest::waitForFile(pcDirectory.path / "HELLO.BAS", sampleFile("HELLO")))
        << pc->output();
    for (const auto& entry : std::filesystem::directory_iterator(pcDirectory.path)) {
        // Display text begins with the handheld's prompt, so a file named after it would show that
        // an echo was stored as a file.
        EXPECT_NE(entry.path().filename().string()[0], '>') << entry.path();
    }
}

TEST_F(TcpLoop, ThreeDevicesTakeTheirAddressesInLoopOrder) {
    const auto ports = e2etest::freePorts(3);
    Directory secondDirectory;
    // The ring is handheld, first, second, handheld: ports[1] leads into the first PC, ports[2]
    // into the second and ports[0] back to the handheld. Addresses follow that order, so the first
    // PC gets 1 and the second gets 2.
    auto first = startPc(pcDirectory, ports[1], ports[2], "pcibm");
    auto second = startPc(secondDirectory, ports[2], ports[0], "pcterm");
    auto handheld = startHandheld(handheldDirectory, ports[0], ports[1]);
    ASSERT_TRUE(handheld->waitFor("note: loop: 2 devices, PC at 1 (PCIBM)")) << handheld->output();
    handheld->write("devs\n");
    ASSERT_TRUE(handheld->waitFor("display:  2 PCTERM")) << handheld->output();

    // A file for the second device passes through the first unchanged.
    handheld->write("copyHELLO to:2\n");
    ASSERT_TRUE(second->waitFor("HELLO FROM THE HANDHELD")) << second->output();
    // The first PC is the display, so it shows the typed command, but the text of the file must
    // not appear there.
    ASSERT_TRUE(first->waitFor(">copyHELLO to:2"));
    EXPECT_EQ(first->output().find("HELLO FROM THE HANDHELD"), std::string::npos);
}

TEST_F(TcpLoop, APcServesAHandheldThatGoesAndComesBack) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    handheld->signal(SIGINT);
    ASSERT_TRUE(handheld->waitFor("note: stopped"));
    // The next handheld listens on the same port, so the old one must be gone before it starts.
    EXPECT_EQ(handheld->waitForExit(), 0);

    // Only output after this offset counts below, so the text must come from the new handheld.
    const std::size_t seen = pc->output().size();
    handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    handheld->write("devs\n");
    ASSERT_TRUE(pc->waitFor(" 1 PCIBM (display)", 10000, seen)) << pc->output();
}

TEST_F(TcpLoop, AHandheldFindsAPcThatWasRestarted) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    // The setup note is already in the output once. Without this offset the wait after the restart
    // would end at once on the old note.
    const std::size_t seen = handheld->output().size();

    pc->signal(SIGKILL);
    // Waits until the killed PC is reaped, so its port is released before the new PC listens
    // there.
    pc->waitForExit();
    pc = startPc(pcDirectory, ports[0], ports[1]);
    // The handheld was not restarted, so it has to notice the loss and set the loop up again by
    // itself; hence the longer limit.
    ASSERT_TRUE(handheld->waitFor(setUpNote, 15000, seen)) << handheld->output();
    handheld->write("devs\n");
    ASSERT_TRUE(pc->waitFor(" 1 PCIBM (display)")) << pc->output();
}

TEST_F(TcpLoop, GarbageFromAPeerDoesNotStopThePc) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    // The connect below is tried only once, so the PC must be up by then.
    ASSERT_TRUE(pc->waitFor("Press the F4 key")) << pc->output();

    // Words above 0x7FF and an odd byte, then the connection closes.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(ports[0]);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // As big-endian words these are 0xFFFF and 0x0800, the second just one above 0x7FF, and then
    // half a word.
    const unsigned char garbage[] = {0xFF, 0xFF, 0x08, 0x00, 0x12};
    // With MSG_NOSIGNAL a connection closed by the PC makes the send fail here instead of ending
    // the test program with SIGPIPE.
    ASSERT_EQ(::send(peer, garbage, sizeof garbage, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof garbage));
    ::close(peer);

    // The handheld connects to the same port the garbage came in on, so the PC must accept a new
    // peer after the bad one.
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    EXPECT_TRUE(pc->running());
}

TEST_F(TcpLoop, APcWhosePeersNeverConnectGoesOnAndTakesThemLater) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    ASSERT_TRUE(pc->waitFor("Press the F4 key")) << pc->output();
    // Time in which nothing listens at the PC's output port and nobody connects to its input.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(pc->running());
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
}

TEST_F(TcpLoop, AHandheldWithoutALoopKeepsWhatIsTypedAndTriesAgain) {
    const auto ports = e2etest::freePorts(2);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor("note: no answer from the loop")) << handheld->output();
    // Typed while there is no loop, so the handheld has to keep the line until a PC answers.
    handheld->write("dir\n");
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    ASSERT_TRUE(handheld->waitFor(setUpNote, 15000)) << handheld->output();
    // The listing is searched from the setup note on, which shows that the command ran after the
    // loop was there.
    const std::size_t setUp = handheld->output().find(setUpNote);
    ASSERT_TRUE(handheld->waitFor("display: HELLO      BASIC     1 blocks", 10000, setUp))
        << handheld->output();
    ASSERT_TRUE(pc->waitFor("HELLO      BASIC     1 blocks")) << pc->output();
}

TEST_F(TcpLoop, CommandsOnStandardInputWaitForTheLoopAndRunInTurn) {
    const auto ports = e2etest::freePorts(2);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    // The second command fails because everything after "get " is taken as one name, "HELLO.BAS
    // GREET". The third must run all the same.
    handheld->write("put HELLO\nget HELLO.BAS GREET\nget HELLO.BAS\n");
    handheld->closeInput();
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    // One failed command is enough for status 1, even though the last one succeeds.
    EXPECT_EQ(handheld->waitForExit(20000), 1) << handheld->output();
    const std::string& out = handheld->output();
    const std::size_t put = out.find("result: put HELLO: ok");
    const std::size_t bad = out.find("result: get HELLO.BAS GREET: ERROR: no file HELLO.BAS GREET");
    const std::size_t got = out.find("result: get HELLO.BAS: ok");
    ASSERT_NE(put, std::string::npos) << out;
    ASSERT_NE(bad, std::string::npos) << out;
    ASSERT_NE(got, std::string::npos) << out;
    // find returns npos, the largest value, for a missing text, so these comparisons also fail
    // when the note on the left is absent.
    EXPECT_LT(out.find(setUpNote), put);
    EXPECT_LT(put, bad);
    EXPECT_LT(bad, got);
    EXPECT_LT(out.find("note: stored HELLO: BASIC, 1 blocks"), got);
    EXPECT_EQ(testsupport::readHostFile(pcDirectory.path / "HELLO.BAS"), sampleFile("HELLO"));
}

TEST_F(TcpLoop, AtTheEndOfInputAfterCommandsThatSucceededTheStatusIsZero) {
    const auto ports = e2etest::freePorts(2);
    auto pc = startPc(pcDirectory, ports[0], ports[1]);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    handheld->write("dir\nput SCORES\n");
    handheld->closeInput();
    EXPECT_EQ(handheld->waitForExit(20000), 0) << handheld->output();
    EXPECT_NE(handheld->output().find("result: put SCORES: ok"), std::string::npos);
    // Read once, without waiting: the reported "ok" has to mean that the PC already holds the
    // whole file.
    EXPECT_EQ(testsupport::readHostFile(pcDirectory.path / "SCORES.DAT"), sampleFile("SCORES"));
}

struct OpenPortCase {
    const char* name;
    std::vector<std::string> extra;
    bool runs;
};

class OpenTcpLoop : public testing::TestWithParam<OpenPortCase> {};

// The handheld reaches the PC through loopback, but the PC listens on every
// address: the command it sends runs only when the PC's user asked for it.
TEST_P(OpenTcpLoop, RunsTheHandheldsCommandOnlyWhenAllowed) {
    const OpenPortCase& c = GetParam();
    Directory pcDirectory;
    Directory handheldDirectory;
    testsupport::writeHostFile(pcDirectory.path / "MAKE.SH", "#!/bin/sh\necho \"$@\" > made.txt\n");
    std::filesystem::permissions(pcDirectory.path / "MAKE.SH", std::filesystem::perms::owner_all);
    const auto ports = e2etest::freePorts(2);
    auto pc = startOpenPc(pcDirectory, ports[0], ports[1], c.extra);
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    handheld->write("dos make.sh one\n");
    if (c.runs) {
        ASSERT_TRUE(e2etest::waitForFile(pcDirectory.path / "made.txt", "ONE\n")) << pc->output();
    } else {
        ASSERT_TRUE(pc->waitFor("ERROR: Command FAILED: MAKE.SH ONE")) << pc->output();
        EXPECT_FALSE(std::filesystem::exists(pcDirectory.path / "made.txt"));
    }
    ASSERT_TRUE(pc->waitFor("The PCIBM keyboard is active")) << pc->output();
    EXPECT_EQ(pc->output().find("FAILED") == std::string::npos, c.runs) << pc->output();
}

INSTANTIATE_TEST_SUITE_P(
    Options, OpenTcpLoop,
    testing::Values(OpenPortCase{.name = "ByDefaultNot", .extra = {}, .runs = false},
                    OpenPortCase{
                        .name = "AllowCommands", .extra = {"--allow-commands"}, .runs = true},
                    OpenPortCase{.name = "NoCommandsWins",
                                 .extra = {"--allow-commands", "--no-commands"},
                                 .runs = false}),
    testsupport::ByName());

// The previous device is taken only from an allowed address. Another host
// that connects (here another loopback address) is closed at once, and what
// it sent, an interface clear, never reaches the loop: the handheld keeps
// its connection and the loop it set up.
TEST_F(TcpLoop, AnAddressNotAllowedIsClosedAndTheAllowedDeviceKeepsItsLoop) {
    const auto ports = e2etest::freePorts(2);
    const std::filesystem::path trace = pcDirectory.path / "frames.txt";
    auto pc = startOpenPc(pcDirectory, ports[0], ports[1],
                          {"--allow-from=127.0.0.1", "--trace=" + trace.string()});
    auto handheld = startHandheld(handheldDirectory, ports[1], ports[0]);
    ASSERT_TRUE(handheld->waitFor(setUpNote)) << handheld->output();
    const std::size_t setUp = handheld->output().find(setUpNote) + 1;

    ASSERT_TRUE(e2etest::closedFromElsewhere(ports[0]));
    ASSERT_TRUE(pc->waitFor("talvor: refused a connection from 127.0.0.2: not in --allow-from\n"))
        << pc->output();

    handheld->write("devs\n");
    ASSERT_TRUE(handheld->waitFor("display:  1 PCIBM (display)", 10000, setUp))
        << handheld->output();
    EXPECT_EQ(handheld->output().find(setUpNote, setUp), std::string::npos) << handheld->output();
    const std::string frames = testsupport::readHostFile(trace);
    const std::size_t first = frames.find("in  490 CMD IFC");
    ASSERT_NE(first, std::string::npos) << frames;
    EXPECT_EQ(frames.find("in  490 CMD IFC", first + 1), std::string::npos) << frames;
}

// Connections refused in a burst are said together, so that a scan of the
// port takes a line or two a second, not one a connection.
TEST_F(TcpLoop, AScanOfThePortIsSaidAtMostOnceASecond) {
    constexpr int scanned = 20;
    const auto ports = e2etest::freePorts(2);
    auto pc = startOpenPc(pcDirectory, ports[0], ports[1], {"--allow-from=127.0.0.1"});
    ASSERT_TRUE(pc->waitFor("Press the F4 key")) << pc->output();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < scanned; ++i) {
        ASSERT_TRUE(e2etest::closedFromElsewhere(ports[0])) << i;
    }
    const auto scan = std::chrono::steady_clock::now() - start;
    // Each line counts what it says: one, or "refused N connections".
    const std::string note = "talvor: refused ";
    const std::string end = "not in --allow-from\n";
    int refused = 0;
    int lines = 0;
    std::size_t from = 0;
    while (refused < scanned && pc->waitFor(end, 5000, from)) {
        const std::size_t at = pc->output().find(note, from);
        ASSERT_NE(at, std::string::npos) << pc->output();
        const std::string said = pc->output().substr(at + note.size());
        refused += said.starts_with("a connection") ? 1 : std::stoi(said);
        ++lines;
        from = pc->output().find(end, at) + 1;
    }
    EXPECT_EQ(refused, scanned) << pc->output();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(scan).count();
    EXPECT_LE(lines, 2 + seconds) << pc->output();
    EXPECT_TRUE(pc->running());
}

// One command line with the exit status and the piece of output it must give. Bad arguments end
// with 2, and help and version with 0.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* output;
};

class HandheldOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(HandheldOptions, AreCheckedBeforeAnythingRuns) {
    const OptionCase& c = GetParam();
    Directory directory;
    Process handheld(e2etest::binary("talvor-handheld"), c.arguments, directory.path);
    EXPECT_EQ(handheld.waitForExit(), c.status);
    // The program has ended, but output still in the pipe can be read, so this wait finds text
    // that waitForExit did not collect.
    EXPECT_TRUE(handheld.waitFor(c.output, 1000)) << handheld.output();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HandheldOptions,
    testing::Values(OptionCase{"Help", {"--help"}, 0, "Usage: talvor-handheld [--in="},
                    OptionCase{"Version", {"--version"}, 0, "talvor-handheld 1.1\n"},
                    OptionCase{"PortZero", {"--in=0"}, 2, "bad argument --in=0"},
                    OptionCase{"PortTooLarge", {"--in=127.0.0.1:65536"}, 2, "bad argument"},
                    OptionCase{"OutWithoutHost", {"--out=60001"}, 2, "bad argument --out=60001"},
                    OptionCase{"Unknown", {"--loud"}, 2, "bad argument --loud"},
                    OptionCase{"TimeoutTaken", {"--timeout=86400", "--version"}, 0,
                               "talvor-handheld 1.1\n"},
                    OptionCase{"TimeoutZero", {"--timeout=0"}, 2, "bad argument --timeout=0"},
                    OptionCase{"TimeoutWithUnit", {"--timeout=5s"}, 2, "bad argument"},
                    OptionCase{"TimeoutTooLong", {"--timeout=86401"}, 2, "bad argument"}),
    testsupport::ByName());

TEST(HandheldProgram, ReportsAPortItCannotListenOnAndEndsOnSigterm) {
    Directory directory;
    const auto ports = e2etest::freePorts(2);
    Process first(e2etest::binary("talvor-handheld"),
                  {"--in=" + std::to_string(ports[0]), "--out=" + endpoint(ports[1])},
                  directory.path);
    // The second program can fail on the port only once the first one holds it.
    ASSERT_TRUE(first.waitFor("note: listening"));
    Process second(e2etest::binary("talvor-handheld"),
                   {"--in=" + std::to_string(ports[0]), "--out=" + endpoint(ports[1])},
                   directory.path);
    // A port in use gives status 1, unlike the 2 for a bad argument.
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_TRUE(second.waitFor("cannot listen at 127.0.0.1:" + std::to_string(ports[0]), 1000))
        << second.output();
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitFor("note: stopped"));
    // Status 0 shows that the program handled SIGTERM and left by itself; if the signal had killed
    // it, waitForExit would give 128 + 15 = 143.
    EXPECT_EQ(first.waitForExit(), 0);
}

}  // namespace
