// The program run by a script: transfers given as options, keys typed on
// standard input, the result in the exit status and on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/loop_process.h"
#include "tests/support/temp_directory.h"

namespace {

using e2etest::Directory;
using testsupport::readHostFile;
using testsupport::writeHostFile;

// What runTalvor hands back once the child is gone. The default status of -1 stays unless the
// child exited by itself, so a test that expects 0, 1 or 2 fails on a run that was killed.
struct Finished {
    int status = -1;  // -1: killed at the deadline
    std::string out;
    std::string err;
    double seconds = 0;
};

// A run that has not ended by then hangs. Bounds a megabyte each way too,
// which takes over half a minute under the sanitizers on two busy cores.
constexpr auto runLimit = std::chrono::seconds(120);

// Runs talvor in `directory` with `input` as its standard input (a file, so
// it ends), standard output and error kept apart; killed after `runLimit`.
Finished runTalvor(const Directory& directory, const std::vector<std::string>& arguments,
                   const std::string& input = "") {
    const std::string program = e2etest::binary("talvor");
    writeHostFile(directory.path / ".in", input);
    // The argument list is built before the fork, so the child has little left to do but system
    // calls. Its pointers borrow from program and arguments, which outlive the exec; the casts are
    // there because execv takes pointers to non-const char.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The change of directory comes first because .in, .out and .err are relative names, and
        // so are the files that the tests name in their transfer options.
        if (chdir(directory.path.c_str()) == 0) {
            const int in = open(".in", O_RDONLY);
            const int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // dup2 returns the descriptor it was asked to fill, so these comparisons hold only if
            // standard input, output and error were all replaced. Otherwise the program is not
            // started.
            if (in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) == 0 && dup2(out, 1) == 1 &&
                dup2(err, 2) == 2) {
                execv(program.c_str(), argv.data());
            }
        }
        // Reached only if the set-up or execv failed. _exit ends the child without running the
        // test program's exit handlers or flushing its copied stdio buffers, and the test sees
        // status 127.
        _exit(127);
    }
    Finished run;
    int waitStatus = 0;
    const auto deadline = started + runLimit;
    // With WNOHANG, waitpid returns 0 while the child still runs. The loop looks every 10 ms, so
    // the measured seconds can be about that much longer than the run.
    while (waitpid(pid, &waitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This blocking wait collects the killed child so that no zombie stays behind. It
            // writes the real wait status, which is then replaced by -1 to mark the deadline.
            waitpid(pid, &waitStatus, 0);
            waitStatus = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A child ended by a signal has no exit code, so it too leaves status at -1.
    if (waitStatus != -1 && WIFEXITED(waitStatus)) {
        run.status = WEXITSTATUS(waitStatus);
    }
    run.out = readHostFile(directory.path / ".out");
    run.err = readHostFile(directory.path / ".err");
    // Taken away again so that the directory holds just what the test and talvor put there, and
    // the next run in it starts without old output.
    for (const char* name : {".in", ".out", ".err"}) {
        std::filesystem::remove(directory.path / name);
    }
    return run;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char readmeText[] =
    "Files of the simulated handheld:\r\nREADME  this text\r\n"
    "SCORES  a data file: names and numbers\r\nHELLO   a BASIC program\r\n\x1a";

// GoogleTest builds a new fixture object for every test, so each test gets its own directory
// member, while several runs within one test share it.
class Batch : public testing::Test {
  protected:
    Directory directory;
};

// A loop over TCP on two free ports, with talvor-handheld as its controller.
class TcpBatch : public Batch {
  protected:
    // talvor's options for this loop, then `more`.
    std::vector<std::string> pcOptions(const std::vector<std::string>& more) const {
        // The two programs use the ports crosswise: talvor listens on ports[0] and sends to
        // ports[1], and the handheld below does the reverse, which closes the loop.
        std::vector<std::string> options{"--loop=tcp", "--in=" + std::to_string(ports[0]),
                                         "--out=127.0.0.1:" + std::to_string(ports[1])};
        options.insert(options.end(), more.begin(), more.end());
        return options;
    }

    // The order of these members matters. The ports and the handheld's directory must exist before
    // the process that is given them, and on destruction the process is stopped before its
    // directory goes.
    const std::vector<std::uint16_t> ports = e2etest::freePorts(2);
    Directory handheldDirectory;
    e2etest::Process handheld{
        e2etest::binary("talvor-handheld"),
        {"--in=" + std::to_string(ports[1]), "--out=127.0.0.1:" + std::to_string(ports[0])},
        handheldDirectory.path};
};

TEST_F(Batch, UploadInAFreshDirectoryWritesTheFileAndExitsZero) {
    for (const char* machine : {"--machine=pcibm", "--machine=pcterm", "--machine=pcmini"}) {
        const Finished run = runTalvor(directory, {machine, "--upload=README"});
        EXPECT_EQ(run.status, 0) << machine << run.err;
        EXPECT_LT(run.seconds, 5.0) << machine;
        EXPECT_EQ(readHostFile(directory.path / "README.TEX"), readmeText) << machine;
        EXPECT_TRUE(has(run.err, "upload README.TEX: 288 bytes in ")) << run.err;
        EXPECT_FALSE(has(run.out, "Do you really want to exit?")) << run.out;
        // A script reads plain text, each message once, on every machine.
        EXPECT_EQ(run.out.find_first_of("\x1b\r"), std::string::npos) << machine << run.out;
        const std::string message = "\nSending Command to ORVIX...\n";
        // The message has to be found once and not again. The second search starts one past the
        // first hit; if there was no hit, npos + 1 wraps to 0 and the whole text is searched again
        // without harm.
        const std::size_t first = run.out.find(message);
        EXPECT_NE(first, std::string::npos) << machine << run.out;
        EXPECT_EQ(run.out.find(message, first + 1), std::string::npos) << machine << run.out;
        // The next machine in the loop must find the directory without this file, or a leftover
        // copy would satisfy its check.
        std::filesystem::remove(directory.path / "README.TEX");
    }
}

TEST_F(Batch, MissingFilesFailWithTheirMessageOnStandardError) {
    struct Case {
        const char* option;
        const char* message;
        // What the handheld answers, which the run lets it finish; or none.
        const char* handheldLine;
    };
    // One row fails on the handheld's side, where the file asked for does not exist, and the other
    // on the host's side. In the second the handheld has nothing to answer, so its line is null
    // and the last check is skipped.
    for (const Case& failing : {
             Case{.option = "--upload=NOSUCH",
            .message = "ERROR: Transfer Aborted\n",
            .handheldLine = "\nERROR: no file NOSUCH\n"},
             Case{.option = "--download=NOSUCH.TXT",
             .message = "Couldn't read file NOSUCH.TXT\n",
             .handheldLine = nullptr},
         }) {
        const Finished run = runTalvor(directory, {failing.option});
        EXPECT_EQ(run.status, 1) << failing.option;
        EXPECT_TRUE(has(run.err, failing.message)) << run.err;
        EXPECT_TRUE(has(run.out, failing.message)) << "the mirror shows it too:\n" << run.out;
        if (failing.handheldLine != nullptr) {
            EXPECT_TRUE(has(run.out, failing.handheldLine)) << "whole:\n" << run.out;
        }
    }
}

TEST_F(Batch, TheFirstFailureEndsTheRun) {
    // README alone uploads well, as the first test shows. That README.TEX is absent here therefore
    // means that the second transfer was not run after the first one failed.
    const Finished run = runTalvor(directory, {"--upload=NOSUCH", "--upload=README"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "README.TEX"));
}

TEST_F(Batch, RoundTripGivesBackTheSameLines) {
    std::string lines;
    // The lines differ by their number, so a lost, doubled or swapped line shows up. They come to
    // 48,490 bytes: 900 times 51 fixed characters plus 2,590 digits, which is under the limit
    // asserted below.
    for (int i = 0; i < 900; ++i) {
        lines += "line " + std::to_string(i) + " of a text that goes to the handheld and back\n";
    }
    ASSERT_LT(lines.size(), 64000u) << "within the handheld's store";
    writeHostFile(directory.path / "round.txt", lines);
    // The order of the options is the order of the transfers: the download puts ROUND on the
    // handheld, and the upload then fetches it back.
    const Finished run = runTalvor(directory, {"--download=round.txt", "--upload=ROUND"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string back = readHostFile(directory.path / "ROUND.TEX");
    std::string plain;
    for (const char c : back) {
        // Carriage returns and the closing 0x1a byte are dropped before comparing, so this test
        // says nothing about line endings. The test of the two text forms checks those exactly.
        if (c != '\r' && c != '\x1a') {
            plain.push_back(c);
        }
    }
    EXPECT_EQ(plain, lines);
    EXPECT_TRUE(has(run.err, "download ROUND.TXT: ")) << run.err;
}

struct TextFormCase {
    const char* name;
    const char* text;  // the --text value, or null for none
    std::string sent;  // the host file downloaded
    std::string back;  // the same lines as the upload writes them
};

TEST_F(Batch, RoundTripInEitherTextFormReadsBothForms) {
    // The DOS form ends its lines in CR LF and closes with a 0x1a byte, the unix form has bare
    // line feeds and no closing byte. The empty second line checks that two line ends in a row are
    // both kept.
    const std::string dosLines = "first line\r\n\r\nthird, after an empty one\r\n\x1a";
    const std::string unixLines = "first line\n\nthird, after an empty one\n";
    const TextFormCase cases[] = {
        {.name = "dos by default, unix sent", .text = nullptr, .sent = unixLines, .back = dosLines},
        {.name = "dos, dos sent", .text = "dos", .sent = dosLines, .back = dosLines},
        {.name = "unix, dos sent", .text = "unix", .sent = dosLines, .back = unixLines},
        {.name = "unix, unix sent", .text = "unix", .sent = unixLines, .back = unixLines},
    };
    for (const TextFormCase& c : cases) {
        // Without this the result of the row before could stand in for an upload that wrote
        // nothing.
        std::filesystem::remove(directory.path / "LINES.TEX");
        writeHostFile(directory.path / "lines.txt", c.sent);
        std::vector<std::string> arguments = {"--download=lines.txt", "--upload=LINES"};
        // A null text leaves the option out altogether, which is how the first row tests the
        // default.
        if (c.text != nullptr) {
            arguments.push_back(std::string("--text=") + c.text);
        }
        const Finished run = runTalvor(directory, arguments);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(readHostFile(directory.path / "LINES.TEX"), c.back) << c.name;
    }
}

TEST_F(Batch, TheConfigurationFileSetsWhatTheCommandLineLeavesUnsaid) {
    const std::filesystem::path configHome = directory.path / "config";
    std::filesystem::create_directories(configHome / "talvor");
    writeHostFile(configHome / "talvor" / "talvor.conf", "# at my desk\ntext = unix\n");
    // Set in this process before runTalvor forks: execv passes the environment on, so talvor finds
    // its configuration under the test's own directory. The object has to live until the last run
    // below.
    const testsupport::ScopedVariable placed("XDG_CONFIG_HOME", configHome.c_str());
    writeHostFile(directory.path / "lines.txt", "one\r\ntwo\r\n");
    const std::vector<std::string> roundTrip = {"--download=lines.txt", "--upload=LINES"};
    struct Run {
        const char* name;
        std::vector<std::string> more;
        std::string back;
    };
    // The file asks for unix text. The first run follows it, the second overrides it on the
    // command line, and the third ignores the file and so falls back to the DOS form.
    const Run runs[] = {
        {.name = "the file's", .more = {}, .back = "one\ntwo\n"},
        {.name = "the command line's", .more = {"--text=dos"}, .back = "one\r\ntwo\r\n\x1a"},
        {.name = "none", .more = {"--no-config"}, .back = "one\r\ntwo\r\n\x1a"},
    };
    for (const Run& r : runs) {
        std::vector<std::string> arguments = roundTrip;
        arguments.insert(arguments.end(), r.more.begin(), r.more.end());
        const Finished run = runTalvor(directory, arguments);
        ASSERT_EQ(run.status, 0) << r.name << ": " << run.err;
        EXPECT_EQ(readHostFile(directory.path / "LINES.TEX"), r.back) << r.name;
    }

    // The bad value is on the third line after an empty second one, so the expected :3: shows that
    // empty lines are counted. Status 2 tells this error from a failed transfer, which gives 1.
    writeHostFile(configHome / "talvor" / "talvor.conf", "text=unix\n\nloop=ring\n");
    const Finished broken = runTalvor(directory, roundTrip);
    EXPECT_EQ(broken.status, 2);
    EXPECT_TRUE(has(broken.err, (configHome / "talvor" / "talvor.conf").string() +
                                    ":3: loop must be sim, tcp, serial:DEVICE or none"))
        << broken.err;
    EXPECT_EQ(broken.out, "") << "nothing started";
}

TEST_F(Batch, AMegabyteGoesToTheHandheldAndBackUnchanged) {
    std::string lines;
    for (std::size_t i = 0; lines.size() < 1'000'000; ++i) {
        // The run of dots grows from 0 to 49 and starts over, so the line length keeps changing
        // and line ends do not fall at regular distances.
        lines += "line " + std::to_string(i) + " of a megabyte" + std::string(i % 50, '.') + "\n";
    }
    writeHostFile(directory.path / "big.txt", lines);
    const Finished run = runTalvor(directory, {"--download=big.txt", "--upload=BIG"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string plain;
    for (const char c : readHostFile(directory.path / "BIG.TEX")) {
        if (c != '\r' && c != '\x1a') {
            plain.push_back(c);
        }
    }
    EXPECT_EQ(plain.size(), lines.size());
    // Compared as a bool, because EXPECT_EQ would print both texts, about a megabyte each, on a
    // failure. The sizes checked before it give a first hint.
    EXPECT_TRUE(plain == lines) << "the same lines come back";
}

TEST_F(Batch, WithNoLoopComingUpTheTimeoutEndsTheRun) {
    // Two ports that nothing listens on, so the loop cannot close. The time limits below leave a
    // little room under the 2 s timeout and about 4 s over it for starting and ending.
    const auto ports = e2etest::freePorts(2);
    const Finished run = runTalvor(directory, {"--loop=tcp", "--in=" + std::to_string(ports[0]),
                                               "--out=127.0.0.1:" + std::to_string(ports[1]),
                                               "--timeout=2", "--upload=README"});
    EXPECT_EQ(run.status, 1);
    EXPECT_GT(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 6.0);
    EXPECT_TRUE(has(run.err, "timed out after 2 s waiting for the loop to come up")) << run.err;
}

TEST_F(TcpBatch, OverTcpWithTheHandheldProgramAsController) {
    writeHostFile(directory.path / "note.txt", "a note\nfor the handheld\n");
    const Finished run =
        runTalvor(directory, pcOptions({"--upload=README", "--download=note.txt"}));
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(readHostFile(directory.path / "README.TEX"), readmeText);
    // talvor's exit does not by itself show that the handheld has stored the file. The second run
    // asks for NOTE, so the test first waits for the handheld to report it.
    ASSERT_TRUE(handheld.waitFor("note: stored NOTE: TEXT")) << handheld.output();

    const Finished back = runTalvor(directory, pcOptions({"--upload=NOTE"}));
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readHostFile(directory.path / "NOTE.TEX"), "a note\r\nfor the handheld\r\n\x1a");
}

TEST_F(TcpBatch, ThroughTheSerialBridgeToo) {
    // Declared before the bridge, so that the bridge has been stopped by the time the directory
    // holding its line is removed.
    Directory lineDirectory;
    const std::string line = (lineDirectory.path / "line").string();
    // The bridge takes the place on the TCP loop that talvor has in the other tests, with the same
    // two ports, and talvor is given the line instead.
    e2etest::Process bridge(e2etest::binary("talvor-bridge"),
                            {"--link=" + line, "--in=127.0.0.1:" + std::to_string(ports[0]),
                             "--out=127.0.0.1:" + std::to_string(ports[1])},
                            lineDirectory.path);
    // talvor opens this path at its start, so it must not be run before the bridge has announced
    // the line.
    ASSERT_TRUE(bridge.waitFor("line: " + line)) << bridge.output();
    const Finished run = runTalvor(directory, {"--loop=serial:" + line, "--upload=README"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(readHostFile(directory.path / "README.TEX"), readmeText);
}

TEST_F(TcpBatch, ATransferWithoutProgressEndsAtTheTimeoutNamingWhatItAwaited) {
    e2etest::Process pc(e2etest::binary("talvor"), pcOptions({"--timeout=2", "--upload=README"}),
                        directory.path);
    // Stopping the handheld any earlier could keep the loop from coming up, and talvor would then
    // time out with the other message, the one about the loop.
    ASSERT_TRUE(handheld.waitFor("note: loop: 1 device")) << handheld.output();
    // The handheld stops answering once the loop is up: it takes no key.
    handheld.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(pc.waitForExit(8000), 1) << pc.output();
    // A stopped process does not act on SIGTERM until it is continued, so without this the
    // fixture's destructor would wait out its grace time and have to kill the handheld.
    handheld.signal(SIGCONT);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    // The limit is below the 2 s timeout because talvor may have begun counting a little before
    // the handheld was stopped.
    EXPECT_GT(waited, 1.5);
    EXPECT_TRUE(
        has(pc.output(), "talvor: timed out after 2 s waiting for the handheld to send README"))
        << pc.output();
}

TEST_F(TcpBatch, ATransferThatPipedKeysStartedAlsoEndsAtTheTimeout) {
    std::string text;
    // Large enough that the transfer should still be under way when the handheld is stopped just
    // after its start.
    while (text.size() < 60'000) {
        text += "a line for a download that the handheld stops taking halfway\n";
    }
    writeHostFile(directory.path / "half.txt", text);
    e2etest::Process pc(e2etest::binary("talvor"), pcOptions({"--timeout=2"}), directory.path);
    // ESC O Q is what many terminals send for F2, the download key; the name and a carriage return
    // answer its prompt. The pipe stays open, so talvor does not see an end of input that could
    // end the run first.
    pc.write("\033OQhalf.txt\r");
    ASSERT_TRUE(pc.waitFor("download HALF.TXT: ")) << pc.output();
    handheld.signal(SIGSTOP);
    EXPECT_EQ(pc.waitForExit(8000), 1) << pc.output();
    handheld.signal(SIGCONT);
    EXPECT_TRUE(has(pc.output(),
                    "talvor: timed out after 2 s waiting for the handheld to take "
                    "HALF.TXT"))
        << pc.output();
}

// A transfer that takes longer than the timeout but never stalls that long:
// once the handheld has the copy command it is held still again and again,
// each time for less than the timeout, so that the transfer runs well past
// the timeout while it moves. It ends whole, with status 0, both ways.
TEST_F(TcpBatch, ATransferThatKeepsMovingOutlastsTheTimeout) {
    // Three rounds of 400 ms held and 50 ms moving make 1,350 ms, which is past the 1 s timeout,
    // while a single hold stays well below it.
    constexpr int holds = 3;
    constexpr auto held = std::chrono::milliseconds(400);
    constexpr auto moving = std::chrono::milliseconds(50);
    std::string lines;
    while (lines.size() < 24'000) {
        lines +=
            "line " + std::to_string(lines.size()) + " of a transfer slower than its timeout\n";
    }
    writeHostFile(directory.path / "slow.txt", lines);
    struct HeldRun {
        bool done = false;
        int status = -1;
        std::string output;
    };
    const auto runHeld = [&](const std::string& transfer) {
        // The handheld's output keeps growing over both runs. Searching from its present end keeps
        // the second run from matching the first run's copy command.
        const std::size_t from = handheld.output().size();
        e2etest::Process pc(e2etest::binary("talvor"), pcOptions({"--timeout=1", transfer}),
                            directory.path);
        EXPECT_TRUE(handheld.waitFor("keys: 1 copy", 10000, from)) << handheld.output();
        for (int i = 0; i < holds; ++i) {
            handheld.signal(SIGSTOP);
            std::this_thread::sleep_for(held);
            handheld.signal(SIGCONT);
            std::this_thread::sleep_for(moving);
        }
        HeldRun run;
        // Read up to the transfer's result line, or to the end of a run that
        // failed, so that its message is there to show.
        run.done = pc.waitFor(", done", 20000);
        run.status = pc.waitForExit(5000);
        run.output = pc.output();
        return run;
    };

    const HeldRun down = runHeld("--download=slow.txt");
    EXPECT_TRUE(down.done) << down.output;
    ASSERT_EQ(down.status, 0) << down.output;
    // The upload below needs SLOW on the handheld, so the test waits for the report that it is
    // stored.
    ASSERT_TRUE(handheld.waitFor("note: stored SLOW: TEXT")) << handheld.output();

    const HeldRun up = runHeld("--upload=SLOW");
    EXPECT_TRUE(up.done) << up.output;
    ASSERT_EQ(up.status, 0) << up.output;
    std::string dosText;
    // Builds the expected DOS form: every line feed becomes CR LF, and the 0x1a byte is added in
    // the comparison.
    for (const char c : lines) {
        dosText += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(readHostFile(directory.path / "SLOW.TEX") == dosText + "\x1a")
        << "the same lines come back";
}

TEST_F(Batch, PipedKeysWaitForTheUploadAndThenReachTheHandheld) {
    // ESC O P stands for F1, the upload key. All the keys are in the input file from the start, so
    // dir is there to be read while the upload still runs and must be held back until it is over.
    const Finished run = runTalvor(directory, {}, "\033OPREADME\rdir\r");
    EXPECT_EQ(run.status, 0) << "the end of input ends the program" << run.err;
    EXPECT_EQ(readHostFile(directory.path / "README.TEX"), readmeText);
    // Marks the end of the upload. The searches for the typed command and its answer begin here,
    // so text shown earlier cannot satisfy them.
    const std::size_t done = run.out.find("The PCIBM keyboard is active\n");
    ASSERT_NE(done, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(">dir\n", done), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 files", done), std::string::npos) << run.out;
    EXPECT_FALSE(has(run.out, "\r\n")) << "the mirror's lines end in plain line feeds";
    EXPECT_FALSE(has(run.out, "Transfer Aborted")) << run.out;
}

}  // namespace
