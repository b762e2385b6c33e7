#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/terminal.h"
#include "tests/support/case_names.h"

namespace {

using machine::HostKey;
using machine::Keyboard;
using machine::Terminal;

HostKey key(HostKey::Kind kind) {
    return HostKey{kind, 0};
}

HostKey character(std::uint8_t byte) {
    return HostKey{HostKey::character, byte};
}

HostKey keypad(std::uint8_t byte) {
    return HostKey{HostKey::keypad, byte};
}

HostKey alt(std::uint8_t byte) {
    return HostKey{HostKey::alt, byte};
}

std::string drainTerminal(Keyboard& keyboard) {
    std::string bytes;
    for (int byte = keyboard.takeTerminalByte(); byte >= 0; byte = keyboard.takeTerminalByte()) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

void feed(Terminal& terminal, const std::string& bytes) {
    for (char c : bytes) {
        terminal.put(static_cast<std::uint8_t>(c));
    }
}

struct BiosCase {
    const char* name;
    HostKey key;
    std::uint8_t character;
    std::uint8_t scanCode;
};

class BiosKeys : public testing::TestWithParam<BiosCase> {};

TEST_P(BiosKeys, GiveThePcCharacterAndScanCode) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.press(GetParam().key);
    ASSERT_TRUE(keyboard.biosKeyWaiting());
    const machine::BiosKey got = keyboard.takeBiosKey();
    EXPECT_EQ(got.character, GetParam().character);
    EXPECT_EQ(got.scanCode, GetParam().scanCode);
    EXPECT_FALSE(keyboard.biosKeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeys,
    testing::Values(
        BiosCase{"Up", key(HostKey::up), 0, 0x48}, BiosCase{"Down", key(HostKey::down), 0, 0x50},
        BiosCase{"Left", key(HostKey::left), 0, 0x4B},
        BiosCase{"Right", key(HostKey::right), 0, 0x4D},
        BiosCase{"Home", key(HostKey::home), 0, 0x47},
        BiosCase{"ShiftHomeIsHome", key(HostKey::shiftHome), 0, 0x47},
        BiosCase{"End", key(HostKey::end), 0, 0x4F},
        BiosCase{"PageUp", key(HostKey::pageUp), 0, 0x49},
        BiosCase{"PageDown", key(HostKey::pageDown), 0, 0x51},
        BiosCase{"Insert", key(HostKey::insert), 0, 0x52},
        BiosCase{"Delete", key(HostKey::del), 0, 0x53},
        BiosCase{"ShiftTab", key(HostKey::shiftTab), 0, 0x0F},
        BiosCase{"CtrlHome", key(HostKey::ctrlHome), 0, 0x77},
        BiosCase{"CtrlEnd", key(HostKey::ctrlEnd), 0, 0x75},
        BiosCase{"CtrlLeft", key(HostKey::ctrlLeft), 0, 0x73},
        BiosCase{"CtrlRight", key(HostKey::ctrlRight), 0, 0x74},
        BiosCase{"F1", key(HostKey::f1), 0, 0x3B}, BiosCase{"F8", key(HostKey::f8), 0, 0x42},
        BiosCase{"F10", key(HostKey::f10), 0, 0x44}, BiosCase{"Enter", character(0x0D), 0x0D, 0x1C},
        BiosCase{"Esc", character(0x1B), 0x1B, 0x01},
        BiosCase{"Backspace", character(0x08), 0x08, 0x0E},
        BiosCase{"Tab", character(0x09), 0x09, 0x0F}, BiosCase{"Letter", character('a'), 'a', 0},
        BiosCase{"HighCharacter", character(0xD2), 0xD2, 0},
        // The keypad types its characters, with the keypad keys' scan codes.
        BiosCase{"Keypad7", keypad('7'), '7', 0x47}, BiosCase{"Keypad0", keypad('0'), '0', 0x52},
        BiosCase{"KeypadPoint", keypad('.'), '.', 0x53},
        BiosCase{"KeypadPlus", keypad('+'), '+', 0x4E},
        BiosCase{"KeypadMinus", keypad('-'), '-', 0x4A},
        BiosCase{"KeypadTimes", keypad('*'), '*', 0x37},
        BiosCase{"KeypadDivide", keypad('/'), '/', 0x35},
        BiosCase{"KeypadEnterIsEnter", keypad(0x0D), 0x0D, 0x1C},
        BiosCase{"KeypadEqualsHasNoPcKey", keypad('='), '=', 0},
        // Alt gives no character, only the PC's Alt code, with Shift or not.
        BiosCase{"AltA", alt('a'), 0, 0x1E}, BiosCase{"AltShiftA", alt('A'), 0, 0x1E},
        BiosCase{"AltShiftZ", alt('Z'), 0, 0x2C}, BiosCase{"Alt1", alt('1'), 0, 0x78},
        BiosCase{"AltEquals", alt('='), 0, 0x83}),
    testsupport::ByName());

// Alt with a key that has no Alt code on the PC is no key at all.
TEST(BiosKeys, AltWithoutAPcCodeIsNoKey) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    for (const char c : {'[', '!', ' ', '\x1b'}) {
        keyboard.press(alt(static_cast<std::uint8_t>(c)));
        EXPECT_FALSE(keyboard.biosKeyWaiting()) << c;
    }
}

TEST(BiosKeys, FunctionKeysRunInOrder) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    for (int n = 0; n < 10; ++n) {
        keyboard.press(key(static_cast<HostKey::Kind>(HostKey::f1 + n)));
    }
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(keyboard.takeBiosKey().scanCode, 0x3B + n) << "F" << n + 1;
    }
}

TEST(DosKeys, ExtendedKeyGivesZeroThenItsScanCode) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.press(character('x'));
    keyboard.press(key(HostKey::f1));
    keyboard.press(character('y'));
    EXPECT_EQ(keyboard.takeDosCharacter(), 'x');
    EXPECT_EQ(keyboard.takeDosCharacter(), 0);
    EXPECT_FALSE(keyboard.empty()) << "the scan code still waits";
    EXPECT_EQ(keyboard.takeDosCharacter(), 0x3B);
    EXPECT_EQ(keyboard.takeDosCharacter(), 'y');
    EXPECT_EQ(keyboard.takeDosCharacter(), -1);
    EXPECT_TRUE(keyboard.empty());
}

struct TerminalCase {
    const char* name;
    HostKey key;
    std::string bytes;
};

class TerminalKeys : public testing::TestWithParam<TerminalCase> {};

// The soft keys as the terminal console defines them at start-up.
void defineProgramSoftKeys(Terminal& terminal) {
    const std::string definitions =
        "\x1b&f1k8d2L Upload \x1bp\x1b&f2k8d2LDownload\x1bq"
        "\x1b&f3k16d2L Setup   ORVIX  \x1br\x1b&f4k6d2L  Help\x1bs"
        "\x1b&f5k15d2L Printer Toggle\x1bt\x1b&f6k16d2L MSDOS    DIR   \x1bu"
        "\x1b&f7k16d2L  DOS   Commands\x1bv\x1b&f8k6d2L  Exit\x1bw";
    feed(terminal, definitions);
}

TEST_P(TerminalKeys, SendWhatTheTerminalKeyboardSends) {
    Terminal terminal;
    defineProgramSoftKeys(terminal);
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    keyboard.press(GetParam().key);
    EXPECT_EQ(keyboard.empty(), GetParam().bytes.empty());
    EXPECT_EQ(drainTerminal(keyboard), GetParam().bytes);
    EXPECT_TRUE(keyboard.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeys,
    testing::Values(TerminalCase{"Up", key(HostKey::up), "\033A"},
                    TerminalCase{"Down", key(HostKey::down), "\033B"},
                    TerminalCase{"Right", key(HostKey::right), "\033C"},
                    TerminalCase{"Left", key(HostKey::left), "\033D"},
                    TerminalCase{"DeleteChar", key(HostKey::del), "\033P"},
                    TerminalCase{"InsertChar", key(HostKey::insert), "\033Q"},
                    TerminalCase{"Home", key(HostKey::home), "\033h"},
                    TerminalCase{"ShiftHomeIsHomeDown", key(HostKey::shiftHome), "\033F"},
                    TerminalCase{"CtrlHomeIsHomeDown", key(HostKey::ctrlHome), "\033F"},
                    TerminalCase{"PageUpIsPrev", key(HostKey::pageUp), "\033S"},
                    TerminalCase{"PageDownIsNext", key(HostKey::pageDown), "\033T"},
                    TerminalCase{"EndIsNext", key(HostKey::end), "\033T"},
                    TerminalCase{"F9IsSelect", key(HostKey::f9), "\x1b&P"},
                    TerminalCase{"CtrlEndIsDeleteLine", key(HostKey::ctrlEnd), "\033M"},
                    TerminalCase{"CtrlRightIsDeleteLine", key(HostKey::ctrlRight), "\033M"},
                    TerminalCase{"ShiftTab", key(HostKey::shiftTab), "\033i"},
                    TerminalCase{"Tab", character(0x09), "\x09"},
                    TerminalCase{"Backspace", character(0x08), "\x08"},
                    TerminalCase{"Esc", character(0x1B), "\x1b"},
                    TerminalCase{"Enter", character(0x0D), "\r"},
                    TerminalCase{"SoftKey1", key(HostKey::f1), "\x1bp"},
                    TerminalCase{"SoftKey4", key(HostKey::f4), "\x1bs"},
                    TerminalCase{"SoftKey8", key(HostKey::f8), "\x1bw"},
                    TerminalCase{"CtrlLeftHasNoKey", key(HostKey::ctrlLeft), ""},
                    TerminalCase{"F10HasNoKey", key(HostKey::f10), ""},
                    TerminalCase{"Keypad5", keypad('5'), "5"},
                    TerminalCase{"KeypadMinus", keypad('-'), "-"},
                    TerminalCase{"KeypadEnterIsEnter", keypad(0x0D), "\r"},
                    TerminalCase{"AltShiftAHasNoKey", alt('A'), ""},
                    TerminalCase{"AltDigitHasNoKey", alt('1'), ""}),
    testsupport::ByName());

TEST(TerminalKeys, SoftKeySendsItsStringAsDefinedWhenTaken) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    keyboard.press(key(HostKey::f2));
    feed(terminal, "\x1b&f2k3d5Labcdir\r\n");
    keyboard.press(character('x'));
    EXPECT_EQ(drainTerminal(keyboard), "dir\r\nx");
}

TEST(TerminalKeys, SoftKeyWithAnEmptyStringSendsNothing) {
    Terminal terminal;
    feed(terminal, "\x1b&f3k3d0Loff");
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    keyboard.press(key(HostKey::f3));
    EXPECT_TRUE(keyboard.empty());
    EXPECT_EQ(keyboard.takeTerminalByte(), -1);
}

TEST(TerminalKeys, SilentKeysAreSkippedBetweenOthers) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    keyboard.press(character('a'));
    keyboard.press(key(HostKey::f10));
    keyboard.press(key(HostKey::up));
    EXPECT_EQ(drainTerminal(keyboard),
              "a\x1b"
              "A");
}

TEST(KeyRing, HoldsItsSizeThenDropsAndKeepsOrderAcrossTheWrap) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    const int size = keyboard.room();
    ASSERT_GT(size, 2);
    // Move the ring's start away from slot 0 first, so the fill wraps.
    keyboard.press(character('-'));
    keyboard.press(character('-'));
    keyboard.takeBiosKey();
    keyboard.takeBiosKey();
    for (int i = 0; i < size + 1; ++i) {
        keyboard.press(character(static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(keyboard.room(), 0);
    for (int i = 0; i < size; ++i) {
        ASSERT_EQ(keyboard.takeBiosKey().character, static_cast<std::uint8_t>(i));
    }
    EXPECT_FALSE(keyboard.biosKeyWaiting()) << "the key pressed into the full ring was dropped";
}

// A terminal keyboard with Up half sent and 'z' after it.
class HalfSentKey : public testing::Test {
  protected:
    HalfSentKey() {
        keyboard.setMode(Keyboard::Mode::terminal);
        keyboard.press(key(HostKey::up));
        keyboard.press(character('z'));
        EXPECT_EQ(keyboard.takeTerminalByte(), 0x1B);
    }
    Terminal terminal;
    Keyboard keyboard{terminal};
};

TEST_F(HalfSentKey, ResetForgetsPendingKeysAndHalfSentCodes) {
    keyboard.reset();
    EXPECT_TRUE(keyboard.empty());
    EXPECT_EQ(keyboard.takeTerminalByte(), -1);
}

TEST_F(HalfSentKey, HeldKeysWaitWhileABegunKeyFinishes) {
    keyboard.holdKeys(true);
    EXPECT_EQ(keyboard.takeTerminalByte(), 'A') << "the rest of a key already begun";
    EXPECT_EQ(keyboard.takeTerminalByte(), -1);
    EXPECT_TRUE(keyboard.empty());
    EXPECT_EQ(keyboard.keysPending(), 1);
    keyboard.setMode(Keyboard::Mode::bios);
    EXPECT_FALSE(keyboard.biosKeyWaiting());
    EXPECT_EQ(keyboard.takeDosCharacter(), -1);
    keyboard.holdKeys(false);
    EXPECT_EQ(keyboard.takeDosCharacter(), 'z') << "nothing was lost";
}

TEST(KeyLegend, NamesTheTerminalKeysThatDifferFromTheirMarking) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    const std::string terminalLegend = keyboard.legend();
    EXPECT_NE(terminalLegend.find("PgUp PREV"), std::string::npos) << terminalLegend;
    EXPECT_NE(terminalLegend.find("F9 SELECT"), std::string::npos) << terminalLegend;
    keyboard.setMode(Keyboard::Mode::bios);
    EXPECT_NE(std::string(keyboard.legend()), terminalLegend);
}

// The line under the status line is drawn after a one-column margin, so on
// an 80-column terminal it has 79 columns.
TEST(KeyLegend, EachModesLegendFitsAnEightyColumnTerminal) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    for (const Keyboard::Mode mode : {Keyboard::Mode::bios, Keyboard::Mode::terminal}) {
        keyboard.setMode(mode);
        const std::string legend = keyboard.legend();
        EXPECT_LE(1 + legend.size(), 80u) << legend;
    }
}

}  // namespace
