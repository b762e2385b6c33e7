/*
 * Checks where the configuration file is looked for, how its text becomes HostOptions, and how it
 * combines with the command line. The early tests call host::defaultConfigPath and
 * host::readSettings directly, the latter on text held in memory. The later ones write a real file
 * under a temporary directory, pass that directory as xdgConfigHome and go through
 * host::takeHostOptions. Helpers run the call with its output captured and hand back result,
 * options and messages together, so that a failing test can print the message that explains it.
 */
#include "host/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/temp_directory.h"

namespace {

using host::ConfigEnvironment;
using host::HostOptionResult;
using host::HostOptions;
using host::LoopKind;
using testsupport::PrintTo;

// One environment and the path expected from it. The names may contain blanks because they are
// used only in failure messages and do not become test names.
struct PlaceCase {
    const char* name;
    ConfigEnvironment environment;
    const char* path;       // null: no place
    std::size_t size = 64;  // of the room for the path
};

// xdgConfigHome counts only when it is set, not empty and absolute; otherwise the path is built
// from home with ".config" added, and home must be absolute too. Without a usable place, or with
// too little room for the path, the answer is false.
TEST(ConfigFile, IsPlacedByXdgConfigHomeElseByHome) {
    // In the case that does not fit, "/h/.config/talvor/talvor.conf" takes 29 characters and a
    // terminating NUL, while the function is told that it has 10 bytes.
    const PlaceCase cases[] = {
        {.name = "xdg wins",
         .environment = {.xdgConfigHome = "/x/cfg", .home = "/home/u"},
         .path = "/x/cfg/talvor/talvor.conf"},
        {.name = "home when xdg unset",
         .environment = {.xdgConfigHome = nullptr, .home = "/home/u"},
         .path = "/home/u/.config/talvor/talvor.conf"},
        {.name = "home when xdg empty",
         .environment = {.xdgConfigHome = "", .home = "/home/u"},
         .path = "/home/u/.config/talvor/talvor.conf"},
        {.name = "home when xdg relative",
         .environment = {.xdgConfigHome = "cfg", .home = "/home/u"},
         .path = "/home/u/.config/talvor/talvor.conf"},
        {.name = "none without either", .environment = {}, .path = nullptr},
        {.name = "none with a relative home",
         .environment = {.xdgConfigHome = nullptr, .home = "u"},
         .path = nullptr},
        {.name = "none when the path does not fit",
         .environment = {.xdgConfigHome = nullptr, .home = "/h"},
         .path = nullptr,
         .size = 10},
    };
    for (const PlaceCase& c : cases) {
        // The function is told c.size and not the size of this array, so no case may give a size
        // above 64, which is also the default.
        char path[64] = "";
        const bool placed = host::defaultConfigPath(c.environment, path, c.size);
        EXPECT_EQ(placed, c.path != nullptr) << c.name;
        // EXPECT_EQ does not end the test, so a wrong answer gets here as well. The texts are
        // compared only when a path was both expected and delivered.
        if (placed && c.path != nullptr) {
            EXPECT_STREQ(path, c.path) << c.name;
        }
    }
}

// What one reading of a settings text gave: the verdict, the options as they were left, and
// everything written to standard error.
struct Read {
    bool ok;
    HostOptions options;
    std::string err;
};

// Reads the text through an in-memory stream under the invented name "desk.conf", which is the
// name the expected messages begin with.
Read readSettings(const std::string& text) {
    Read read{};
    // The length is passed explicitly, so a NUL byte inside the text reaches the reader instead of
    // ending the text early. Mode "r" never writes to the buffer, which is why the const can be
    // cast away.
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    testing::internal::CaptureStderr();
    read.ok = host::readSettings(file, "desk.conf", read.options);
    // This also ends the capture. It has to happen before the next call, because googletest allows
    // one capture of standard error at a time.
    read.err = testing::internal::GetCapturedStderr();
    // The stream is closed here, so host::readSettings must leave it open; closing it twice would
    // be undefined behaviour.
    std::fclose(file);
    return read;
}

// A text that must be accepted, with a predicate over the resulting options, so that a case can
// look at just the fields it is about.
struct SettingsCase {
    const char* name;
    std::string text;
    std::function<bool(const HostOptions&)> check;
};

class AcceptedSettingsTest : public testing::TestWithParam<SettingsCase> {};

// Acceptance must also be silent: a warning on standard error fails the test even when the options
// are right.
TEST_P(AcceptedSettingsTest, SetThemAsTheCommandLineWould) {
    const Read read = readSettings(GetParam().text);
    ASSERT_TRUE(read.ok) << read.err;
    EXPECT_EQ(read.err, "");
    EXPECT_TRUE(GetParam().check(read.options));
}

// Among the rules shown here: blanks around a name and its value are dropped, a carriage return
// before the line end is ignored, "#" starts a comment only at the beginning of a line, and of two
// lines for one option the later one counts.
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, AcceptedSettingsTest,
    testing::Values(
        SettingsCase{.name = "Empty",
                     .text = "",
                     .check = [](const HostOptions& o) { return o.loop == LoopKind::simulated; }},
        SettingsCase{.name = "OneALine",
                     .text = "loop=tcp\nout=192.168.1.5:60000\nprinter=|lpr -P desk\n",
                     .check =
                         [](const HostOptions& o) {
                             // The value of out is split into host and port, while printer keeps
                             // its blanks and its leading bar. The std::string wrappers make ==
                             // compare the characters and not pointers.
                             return o.loop == LoopKind::tcp && o.outPort == 60000 &&
                                    std::string(o.outHost) == "192.168.1.5" &&
                                    std::string(o.printer) == "|lpr -P desk";
                         }},
        SettingsCase{.name = "BlankLinesCommentsAndBlanks",
                     .text = "# my desk\n\n   \t\n  # indented comment\n\tloop = tcp \r\n",
                     .check = [](const HostOptions& o) { return o.loop == LoopKind::tcp; }},
        SettingsCase{.name = "FlagsAndTheLastLineWithoutItsEnd",
                     .text = "headless\nno-commands\ntext=unix",
                     .check =
                         [](const HostOptions& o) {
                             // The text ends right after "unix" with no newline, so the last
                             // setting must take effect at the end of the file too.
                             return o.frontend == host::FrontendKind::headless && o.noCommands &&
                                    o.text == platform::TextForm::unixLines;
                         }},
        SettingsCase{.name = "WhoMayConnectAndRunCommands",
                     .text = "allow-from = 192.168.1.0/24, fd00::/8\nallow-commands\n",
                     .check =
                         [](const HostOptions& o) {
                             // The blank after "=" is gone, but the one after the comma stays: the
                             // list is stored as written.
                             return o.allowCommands &&
                                    std::string(o.allowFrom) == "192.168.1.0/24, fd00::/8";
                         }},
        SettingsCase{
            .name = "ALaterLineWins",
            .text = "machine=pcterm\nmachine=pcmini\n",
            .check = [](const HostOptions& o) { return o.machine == host::MachineKind::pcMini; }},
        SettingsCase{.name = "WhoMayUseAnOpenLoop",
                     .text = "allow-commands\nallow-from = 192.168.1.0/24,desk.local\n",
                     .check =
                         [](const HostOptions& o) {
                             return o.allowCommands &&
                                    std::string(o.allowFrom) == "192.168.1.0/24,desk.local";
                         }},
        SettingsCase{
            .name = "AHashInsideAValueIsTheValue",
            .text = "printer=|lpr -P desk#2\n",
            .check =
                [](const HostOptions& o) { return std::string(o.printer) == "|lpr -P desk#2"; }}),
    testsupport::ByName());

// A text that must be refused. The message is compared in full, so a change of wording in the
// program has to be repeated here.
struct RejectedSettingsCase {
    const char* name;
    std::string text;
    const char* message;  // all of the first line on standard error
};

class RejectedSettingsTest : public testing::TestWithParam<RejectedSettingsCase> {};

// Text after the first newline is not compared, but is printed on failure. If nothing was written,
// the first line is empty and the comparison fails.
TEST_P(RejectedSettingsTest, NameTheFileAndTheLine) {
    const Read read = readSettings(GetParam().text);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.err.substr(0, read.err.find('\n')), GetParam().message) << read.err;
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFile, RejectedSettingsTest,
    testing::Values(
        RejectedSettingsCase{.name = "UnknownOption",
                             .text = "# desk\nloop=tcp\ncolour=red\n",
                             .message = "talvor: desk.conf:3: unknown option: colour=red"},
        RejectedSettingsCase{
            .name = "BadValue",
            .text = "baud = 1200\n",
            .message = "talvor: desk.conf:1: baud must be 9600, 115200 or 230400: baud=1200"},
        RejectedSettingsCase{.name = "WrittenWithDashes",
                             .text = "--loop=tcp\n",
                             .message = "talvor: desk.conf:1: unknown option: --loop=tcp"},
        RejectedSettingsCase{.name = "ProgramOption",
                             .text = "\n-c\n",
                             .message = "talvor: desk.conf:2: unknown option: -c"},
        RejectedSettingsCase{.name = "FlagWithAValue",
                             .text = "headless=yes\n",
                             .message = "talvor: desk.conf:1: option takes no value: headless=yes"},
        RejectedSettingsCase{.name = "AllowFromBadPrefix",
                             .text = "allow-from=10.0.0.0/33\n",
                             .message = "talvor: desk.conf:1: prefix must be 0 to 32 bits for "
                                        "IPv4, 0 to 128 for IPv6 (10.0.0.0/33): "
                                        "allow-from=10.0.0.0/33"},
        RejectedSettingsCase{.name = "EmptyValue",
                             .text = "trace=\n",
                             .message = "talvor: desk.conf:1: empty value: trace="},
        RejectedSettingsCase{.name = "Upload",
                             .text = "upload=README\n",
                             .message = "talvor: desk.conf:1: only on the command line: "
                                        "upload=README"},
        RejectedSettingsCase{.name = "ConfigItself",
                             .text = "config=other.conf\n",
                             .message = "talvor: desk.conf:1: only on the command line: "
                                        "config=other.conf"},
        RejectedSettingsCase{.name = "Help",
                             .text = "help\n",
                             .message = "talvor: desk.conf:1: only on the command line: help"},
        RejectedSettingsCase{.name = "AllowFromEmptyEntry",
                             .text = "allow-from=10.0.0.1,\n",
                             .message = "talvor: desk.conf:1: empty entry: allow-from=10.0.0.1,"},
        RejectedSettingsCase{.name = "LineTooLong",
                             .text = "printer=" + std::string(2000, 'p') + "\n",
                             .message = "talvor: desk.conf:1: line longer than 1023 characters"},
        RejectedSettingsCase{.name = "NulByte",
                             .text = std::string("loop=tcp\0x\n", 11),
                             .message = "talvor: desk.conf:1: NUL byte in the line"}),
    testsupport::ByName());

// The program's options with a configuration file placed in a directory of
// its own.
class ConfigAndCommandLine : public testing::Test {
  protected:
    // The outcome of one start: besides the options it keeps the result code and both output
    // streams, since help and version answer without being errors.
    struct Taken {
        HostOptionResult result;
        HostOptions options;
        std::string out;
        std::string err;
    };

    // Puts the file where the default search finds it when xdgConfigHome is the temporary
    // directory, as it is in take().
    void writeConfig(const std::string& text) {
        std::filesystem::create_directories(directory.path / "talvor");
        testsupport::writeHostFile(directory.path / "talvor" / "talvor.conf", text);
    }

    // Takes the arguments by value because argv points into these strings and the call needs
    // writable characters. The program name is inserted before the pointers are collected;
    // inserting later could move the strings and leave the pointers dangling.
    Taken take(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "talvor");
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // The closing null pointer is what C promises at argv[argc], so it is not counted in argc
        // below.
        argv.push_back(nullptr);
        int argc = static_cast<int>(arguments.size());
        Taken taken{};
        // A named string, so that the pointer from c_str() below stays valid during the call.
        const std::string configHome = directory.path.string();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        taken.result = host::takeHostOptions(argc, argv.data(), taken.options,
                                             {.xdgConfigHome = configHome.c_str(), .home = "/"});
        taken.out = testing::internal::GetCapturedStdout();
        taken.err = testing::internal::GetCapturedStderr();
        return taken;
    }

    // googletest builds a new fixture object for each test, so no test sees a configuration file
    // written by another.
    testsupport::TempDirectory directory;
};

// The file sets three options and the command line overrides two of them, loop and text. The host
// from the file must survive, which shows that the command line is laid over the file's options
// and does not start again from the defaults.
TEST_F(ConfigAndCommandLine, TheCommandLineWinsOverTheFile) {
    writeConfig("loop=tcp\ntext=unix\nout=10.0.0.1:7\n");
    const Taken taken = take({"--text=dos", "--loop=none"});
    ASSERT_EQ(taken.result, HostOptionResult::run) << taken.err;
    EXPECT_EQ(taken.options.loop, LoopKind::none);
    EXPECT_EQ(taken.options.text, platform::TextForm::dosLines);
    EXPECT_STREQ(taken.options.outHost, "10.0.0.1") << "what the command line leaves stays";
}

// The file asks for tcp, so a simulated loop, the default, proves that it was not read. In the
// second list elsewhere.conf was never written, yet the start succeeds: --no-config also cancels
// an earlier --config.
TEST_F(ConfigAndCommandLine, NoConfigReadsNoneAndAMissingDefaultFileIsNoError) {
    writeConfig("loop=tcp\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--no-config"},
          std::vector<std::string>{"--config=elsewhere.conf", "--no-config"}}) {
        const Taken taken = take(arguments);
        ASSERT_EQ(taken.result, HostOptionResult::run) << taken.err;
        EXPECT_EQ(taken.options.loop, LoopKind::simulated);
    }
    // With the directory gone and no option given, the default place holds no file; that must pass
    // without a message.
    std::filesystem::remove_all(directory.path / "talvor");
    const Taken taken = take({});
    EXPECT_EQ(taken.result, HostOptionResult::run);
    EXPECT_EQ(taken.err, "");
}

TEST_F(ConfigAndCommandLine, ConfigNamesAnotherFileWhichMustExist) {
    writeConfig("loop=tcp\n");
    testsupport::writeHostFile(directory.path / "other.conf", "loop=none\n");
    const Taken other = take({"--config=other.conf"});
    ASSERT_EQ(other.result, HostOptionResult::run) << other.err;
    EXPECT_EQ(other.options.loop, LoopKind::none);

    // A file named by the user is held to a stricter rule than the default one: if it is missing,
    // the start ends with a usage error.
    const Taken missing = take({"--config=missing.conf"});
    EXPECT_EQ(missing.result, HostOptionResult::exitUsage);
    EXPECT_EQ(missing.err, "talvor: missing.conf: cannot read: No such file or directory\n");

    const Taken empty = take({"--config="});
    EXPECT_EQ(empty.result, HostOptionResult::exitUsage);
    EXPECT_NE(empty.err.find("empty value: --config="), std::string::npos) << empty.err;
}

// --headless is valid by itself, so the usage error can come only from the file. Help and version
// must still answer, with nothing on standard error, so that a bad file does not lock the user out
// of them.
TEST_F(ConfigAndCommandLine, ABrokenFileIsAUsageErrorButHelpAndVersionStillAnswer) {
    writeConfig("loop=ring\n");
    const Taken broken = take({"--headless"});
    EXPECT_EQ(broken.result, HostOptionResult::exitUsage);
    const std::string file = (directory.path / "talvor" / "talvor.conf").string();
    EXPECT_EQ(broken.err.substr(0, broken.err.find('\n')),
              "talvor: " + file + ":1: loop must be sim, tcp, serial:DEVICE or none: loop=ring");
    for (const char* answer : {"--help", "--version"}) {
        const Taken taken = take({answer});
        EXPECT_EQ(taken.result, HostOptionResult::exitSuccess) << answer;
        EXPECT_EQ(taken.err, "") << answer;
    }
}

// /dev/zero delivers NUL bytes without end and never a newline. A reader that first looked for the
// end of the line would not come back, so the NUL byte itself has to stop the reading.
TEST_F(ConfigAndCommandLine, ADeviceWithoutLineEndsIsAnErrorThatEnds) {
    const Taken taken = take({"--config=/dev/zero"});
    EXPECT_EQ(taken.result, HostOptionResult::exitUsage);
    EXPECT_NE(taken.err.find("/dev/zero:1: NUL byte in the line"), std::string::npos) << taken.err;
}

// A directory stands where the file should be. On Linux it can be opened for reading and fails
// only when read, so the read error must be reported and not be taken for an empty or missing
// file.
TEST_F(ConfigAndCommandLine, AFileThatCannotBeReadIsAnError) {
    std::filesystem::create_directories(directory.path / "talvor" / "talvor.conf");
    const Taken taken = take({});
    EXPECT_EQ(taken.result, HostOptionResult::exitUsage);
    EXPECT_NE(taken.err.find("cannot read: Is a directory"), std::string::npos) << taken.err;
}

}  // namespace
