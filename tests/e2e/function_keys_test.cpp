// Each function key, pressed in a real terminal, runs its function: F1 to F10
// on the BIOS keyboard, the eight soft keys on the terminal machines, each
// seen by what it shows. The keys reach the program as the terminal sends
// them, read by the terminal front end, or decoded from standard input by a
// headless run that has the terminal as its input.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "tests/e2e/real_terminal.h"
#include "tests/support/case_names.h"

namespace {

using e2etest::shellQuoted;

enum class KeysFrom { frontEnd, standardInput };

struct KeyCase {
    const char* key;       // as tmux names it
    const char* shows;     // what the key shows
    const char* answer;    // keys that answer it, as tmux names them; "" none
    const char* answered;  // what the answer shows
};

// F1 to F8 are the soft keys of the terminal machines too.
constexpr int softKeys = 8;
constexpr KeyCase functionKeys[] = {
    {.key = "F1",
     .shows = "Upload which file to PC?",
     .answer = "README Enter",
     .answered = "upload README.TEX: 288 bytes in"},
    {.key = "F2",
     .shows = "Download which file to ORVIX?",
     .answer = "note.txt Enter",
     .answered = "download NOTE.TXT: 288 bytes in"},
    // The simulated handheld types what the PC's set-up offer asks for.
    {.key = "F3", .shows = "RESET SIRAL @ RUN BOOT:PC", .answer = "", .answered = ""},
    {.key = "F4",
     .shows = "Editing keys which work as they are marked:",
     .answer = "",
     .answered = ""},
    {.key = "F5",
     .shows = "All characters will go to the printer until F5 is pressed",
     .answer = "F5",
     .answered = "keyboard is active"},
    {.key = "F6", .shows = "Which directory?", .answer = "Enter", .answered = "listed.txt"},
    {.key = "F7",
     .shows = "Type exit to return to TALVOR",
     .answer = "exit Enter",
     .answered = "keyboard is active"},
    {.key = "F8",
     .shows = "SIRAL is active. Do you really want to exit? (y/n)",
     .answer = "y Enter",
     .answered = "Bye"},
    // The handheld's answers to ORVIX CMDS (its commands) and ORVIX SST (the
    // loop's devices).
    {.key = "F9",
     .shows = "copyNAME to:N[:L]  send file NAME to device N",
     .answer = "",
     .answered = ""},
    {.key = "F10", .shows = "1 PCIBM (display)", .answer = "", .answered = ""},
};

void PrintTo(KeysFrom from, std::ostream* out) {
    *out << (from == KeysFrom::frontEnd ? "the front end" : "standard input");
}

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.key;
}

using KeyParam = std::tuple<KeysFrom, std::string, KeyCase>;

class FunctionKey : public e2etest::RealTerminal, public testing::WithParamInterface<KeyParam> {
  protected:
    KeysFrom keysFrom() const { return std::get<KeysFrom>(GetParam()); }
    const KeyCase& key() const { return std::get<KeyCase>(GetParam()); }

    // The machine on the simulated loop, its printer a file. A headless run
    // has the terminal as its input, each key given at once and not echoed,
    // and shows its output through a pipe.
    bool startMachine() {
        const std::string command =
            "env -u COMSPEC SHELL=/bin/sh " + shellQuoted(program) +
            " --printer=printer.txt --machine=" + std::get<std::string>(GetParam());
        if (keysFrom() == KeysFrom::frontEnd) {
            return tmux.start(command);
        }
        return tmux.start("stty -icanon -echo && " + command + " --headless | cat");
    }

    // Whether the terminal comes to show `text`: on the screen the front end
    // draws, or in what a headless run wrote after `from`.
    bool shows(const std::string& text, std::size_t from) {
        if (keysFrom() == KeysFrom::frontEnd) {
            return tmux.waitForText(text);
        }
        if (tmux.waitForWritten(from, text)) {
            return true;
        }
        ADD_FAILURE() << "timed out waiting for \"" << text << "\"; the terminal shows:\n"
                      << tmux.screenText();
        return false;
    }
};

TEST_P(FunctionKey, RunsItsFunction) {
    tmux.writeFile("listed.txt", "");
    tmux.writeFile("note.txt", "a note for the handheld\n");
    ASSERT_TRUE(startMachine());
    ASSERT_TRUE(shows(">", 0)) << "the handheld's prompt";
    std::size_t from = tmux.written().size();
    tmux.keys(key().key);
    ASSERT_TRUE(shows(key().shows, from));
    if (*key().answer != '\0') {
        from = tmux.written().size();
        tmux.keys(key().answer);
        EXPECT_TRUE(shows(key().answered, from));
    }
}

std::string keyName(const testing::TestParamInfo<KeyParam>& info) {
    const char* from = std::get<KeysFrom>(info.param) == KeysFrom::frontEnd ? "" : "Headless";
    return testsupport::nameOf(std::get<std::string>(info.param) + "_" +
                               std::get<KeyCase>(info.param).key + from);
}

INSTANTIATE_TEST_SUITE_P(
    BiosKeyboard, FunctionKey,
    testing::Combine(testing::Values(KeysFrom::frontEnd, KeysFrom::standardInput),
                     testing::Values(std::string("pcibm")), testing::ValuesIn(functionKeys)),
    keyName);

INSTANTIATE_TEST_SUITE_P(
    SoftKeys, FunctionKey,
    testing::Combine(testing::Values(KeysFrom::frontEnd, KeysFrom::standardInput),
                     testing::Values(std::string("pcterm"), std::string("pcmini")),
                     testing::ValuesIn(functionKeys, functionKeys + softKeys)),
    keyName);

}  // namespace
