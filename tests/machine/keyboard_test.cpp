/*
 * Presses host keys into a Keyboard and checks what comes out in its three readings: BIOS keys
 * with a scan code, DOS characters, and the bytes of a terminal keyboard. A Terminal is built
 * first and handed to the Keyboard, because the soft key strings are looked up there. Keys wait in
 * one queue behind the three readings, so a key pressed in terminal mode can still be taken as a
 * DOS character after a change of mode. The terminal tests therefore call setMode() before they
 * take bytes. The two tables run with a fresh Terminal and Keyboard for each case, and the later
 * tests cover the queue's limits, reset, holding and the legend.
 */
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/terminal.h"
#include "tests/support/case_names.h"

namespace {

using machine::HostKey;
using machine::Keyboard;
using machine::Terminal;

// For keys that their kind alone identifies; the byte is just filled with 0. Kinds that need a
// byte have their own helpers below.
HostKey key(HostKey::Kind kind) {
    return HostKey{kind, 0};
}

// The byte may be a control code: the tables below press Enter as 0x0D and Esc as 0x1B.
HostKey character(std::uint8_t byte) {
    return HostKey{HostKey::character, byte};
}

// A kind of its own, because the character alone can't tell the keypad from the main keys: keypad
// '7' must give scan code 0x47, while a plain letter gives 0.
HostKey keypad(std::uint8_t byte) {
    return HostKey{HostKey::keypad, byte};
}

// The byte is the character with Shift already applied, so Alt+Shift+A arrives as 'A' and must
// still find the code of 'a', 0x1E.
HostKey alt(std::uint8_t byte) {
    return HostKey{HostKey::alt, byte};
}

// Takes bytes until a negative value says that nothing can be sent now. The byte stays an int
// until after that test, so that 0x00 to 0xFF remain distinct from -1. The bytes are used up: a
// second call gives just what has become available since.
std::string drainTerminal(Keyboard& keyboard) {
    std::string bytes;
    for (int byte = keyboard.takeTerminalByte(); byte >= 0; byte = keyboard.takeTerminalByte()) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// An escape sequence is spread over many put() calls, so the terminal keeps its place between them
// and a definition may be fed in pieces.
void feed(Terminal& terminal, const std::string& bytes) {
    for (char c : bytes) {
        terminal.put(static_cast<std::uint8_t>(c));
    }
}

// A character of 0 marks a key that gives no PC character and is known by its scan code; a scan
// code of 0 marks a character with no PC key behind it. Names must be unique and without spaces or
// punctuation, since gtest refuses others for parameterized tests.
struct BiosCase {
    const char* name;
    HostKey key;
    std::uint8_t character;
    std::uint8_t scanCode;
};

// Ties the parameter type to the suite. The plain TESTs named BiosKeys further down don't clash
// with it, because gtest registers the parameterized ones under the prefix, as Keys/BiosKeys.
class BiosKeys : public testing::TestWithParam<BiosCase> {};

// The wait check is an ASSERT because the values taken from an empty queue would mean nothing. The
// last check shows that one press gives one BIOS key, also for the extended keys that DOS reads in
// two parts.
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

// Character and scan code are needed together: Tab and ShiftTab share 0x0F and differ in the
// character, 0x09 against 0. The Alt codes of the PC's top row run on from 0x78 for '1' through
// the digits and '-' to 0x83 for '=', twelve keys in all, so the two cases check both ends of that
// run.
INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeys,
    testing::Values(
        BiosCase{.name = "Up", .key = key(HostKey::up), .character = 0, .scanCode = 0x48},
        BiosCase{.name = "Down", .key = key(HostKey::down), .character = 0, .scanCode = 0x50},
        BiosCase{.name = "Left", .key = key(HostKey::left), .character = 0, .scanCode = 0x4B},
        BiosCase{.name = "Right", .key = key(HostKey::right), .character = 0, .scanCode = 0x4D},
        BiosCase{.name = "Home", .key = key(HostKey::home), .character = 0, .scanCode = 0x47},
        BiosCase{.name = "ShiftHomeIsHome",
                 .key = key(HostKey::shiftHome),
                 .character = 0,
                 .scanCode = 0x47},
        BiosCase{.name = "End", .key = key(HostKey::end), .character = 0, .scanCode = 0x4F},
        BiosCase{.name = "PageUp", .key = key(HostKey::pageUp), .character = 0, .scanCode = 0x49},
        BiosCase{
            .name = "PageDown", .key = key(HostKey::pageDown), .character = 0, .scanCode = 0x51},
        BiosCase{.name = "Insert", .key = key(HostKey::insert), .character = 0, .scanCode = 0x52},
        BiosCase{.name = "Delete", .key = key(HostKey::del), .character = 0, .scanCode = 0x53},
        BiosCase{
            .name = "ShiftTab", .key = key(HostKey::shiftTab), .character = 0, .scanCode = 0x0F},
        BiosCase{
            .name = "CtrlHome", .key = key(HostKey::ctrlHome), .character = 0, .scanCode = 0x77},
        BiosCase{.name = "CtrlEnd", .key = key(HostKey::ctrlEnd), .character = 0, .scanCode = 0x75},
        BiosCase{
            .name = "CtrlLeft", .key = key(HostKey::ctrlLeft), .character = 0, .scanCode = 0x73},
        BiosCase{
            .name = "CtrlRight", .key = key(HostKey::ctrlRight), .character = 0, .scanCode = 0x74},
        BiosCase{.name = "F1", .key = key(HostKey::f1), .character = 0, .scanCode = 0x3B},
        BiosCase{.name = "F8", .key = key(HostKey::f8), .character = 0, .scanCode = 0x42},
        BiosCase{.name = "F10", .key = key(HostKey::f10), .character = 0, .scanCode = 0x44},
        BiosCase{.name = "Enter", .key = character(0x0D), .character = 0x0D, .scanCode = 0x1C},
        BiosCase{.name = "Esc", .key = character(0x1B), .character = 0x1B, .scanCode = 0x01},
        BiosCase{.name = "Backspace", .key = character(0x08), .character = 0x08, .scanCode = 0x0E},
        BiosCase{.name = "Tab", .key = character(0x09), .character = 0x09, .scanCode = 0x0F},
        BiosCase{.name = "Letter", .key = character('a'), .character = 'a', .scanCode = 0},
        BiosCase{.name = "HighCharacter", .key = character(0xD2), .character = 0xD2, .scanCode = 0},
        // The keypad types its characters, with the keypad keys' scan codes.
        BiosCase{.name = "Keypad7", .key = keypad('7'), .character = '7', .scanCode = 0x47},
        BiosCase{.name = "Keypad0", .key = keypad('0'), .character = '0', .scanCode = 0x52},
        BiosCase{.name = "KeypadPoint", .key = keypad('.'), .character = '.', .scanCode = 0x53},
        BiosCase{.name = "KeypadPlus", .key = keypad('+'), .character = '+', .scanCode = 0x4E},
        BiosCase{.name = "KeypadMinus", .key = keypad('-'), .character = '-', .scanCode = 0x4A},
        BiosCase{.name = "KeypadTimes", .key = keypad('*'), .character = '*', .scanCode = 0x37},
        BiosCase{.name = "KeypadDivide", .key = keypad('/'), .character = '/', .scanCode = 0x35},
        BiosCase{
            .name = "KeypadEnterIsEnter", .key = keypad(0x0D), .character = 0x0D, .scanCode = 0x1C},
        BiosCase{
            .name = "KeypadEqualsHasNoPcKey", .key = keypad('='), .character = '=', .scanCode = 0},
        // Alt gives no character, only the PC's Alt code, with Shift or not.
        BiosCase{.name = "AltA", .key = alt('a'), .character = 0, .scanCode = 0x1E},
        BiosCase{.name = "AltShiftA", .key = alt('A'), .character = 0, .scanCode = 0x1E},
        BiosCase{.name = "AltShiftZ", .key = alt('Z'), .character = 0, .scanCode = 0x2C},
        BiosCase{.name = "Alt1", .key = alt('1'), .character = 0, .scanCode = 0x78},
        BiosCase{.name = "AltEquals", .key = alt('='), .character = 0, .scanCode = 0x83}),
    testsupport::ByName());

// Alt with a key that has no Alt code on the PC is no key at all.
TEST(BiosKeys, AltWithoutAPcCodeIsNoKey) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    // '!' shares a key with '1' on a US keyboard, yet alt('1') gives 0x78 and alt('!') nothing:
    // Shift is seen through for letters but not here. One keyboard serves the whole loop, so a key
    // wrongly queued would also fail the passes after it.
    for (const char c : {'[', '!', ' ', '\x1b'}) {
        keyboard.press(alt(static_cast<std::uint8_t>(c)));
        EXPECT_FALSE(keyboard.biosKeyWaiting()) << c;
    }
}

// Ten keys wait at once here, so the ring must have room for at least ten.
TEST(BiosKeys, FunctionKeysRunInOrder) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    for (int n = 0; n < 10; ++n) {
        // Relies on f1 to f10 being consecutive in HostKey::Kind; a kind inserted between them
        // would make this press the wrong keys.
        keyboard.press(key(static_cast<HostKey::Kind>(HostKey::f1 + n)));
    }
    for (int n = 0; n < 10; ++n) {
        // From 0x3B for F1 to 0x3B + 9 = 0x44 for F10, the same value the table above expects.
        EXPECT_EQ(keyboard.takeBiosKey().scanCode, 0x3B + n) << "F" << n + 1;
    }
}

// One extended key takes two calls: x, F1, y come out as 'x', 0, 0x3B, 'y'. The second half must
// come before the next key, or a program would take 'y' for a scan code. Since 0 announces an
// extended key, an empty queue has to answer -1 instead.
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

// Empty bytes mean that the key doesn't exist on the terminal and must leave no trace, not even a
// waiting key.
struct TerminalCase {
    const char* name;
    HostKey key;
    std::string bytes;
};

// A second fixture is needed because a suite has one parameter type.
class TerminalKeys : public testing::TestWithParam<TerminalCase> {};

// The soft keys as the terminal console defines them at start-up.
void defineProgramSoftKeys(Terminal& terminal) {
    // In each definition the number before k is the key, the one before d the label's length and
    // the one before L the string's length; label and string follow without a separator. "1k8d2L"
    // thus takes the 8 characters " Upload " as the label of key 1 and the next 2 bytes, ESC p, as
    // its string. Change a label and its count must change too, or the split moves.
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
    // Asked before anything is taken: a silent key must already count as empty, or a caller
    // waiting on empty() would expect a byte that never comes.
    EXPECT_EQ(keyboard.empty(), GetParam().bytes.empty());
    EXPECT_EQ(drainTerminal(keyboard), GetParam().bytes);
    EXPECT_TRUE(keyboard.empty());
}

// Many sequences are written with \033 because a hex escape swallows any hex digits after it:
// "\x1bA" would be one oversized character, whereas an octal escape ends after three digits. The
// soft key cases expect the strings set by defineProgramSoftKeys().
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeys,
    testing::Values(
        TerminalCase{.name = "Up", .key = key(HostKey::up), .bytes = "\033A"},
        TerminalCase{.name = "Down", .key = key(HostKey::down), .bytes = "\033B"},
        TerminalCase{.name = "Right", .key = key(HostKey::right), .bytes = "\033C"},
        TerminalCase{.name = "Left", .key = key(HostKey::left), .bytes = "\033D"},
        TerminalCase{.name = "DeleteChar", .key = key(HostKey::del), .bytes = "\033P"},
        TerminalCase{.name = "InsertChar", .key = key(HostKey::insert), .bytes = "\033Q"},
        TerminalCase{.name = "Home", .key = key(HostKey::home), .bytes = "\033h"},
        TerminalCase{
            .name = "ShiftHomeIsHomeDown", .key = key(HostKey::shiftHome), .bytes = "\033F"},
        TerminalCase{.name = "CtrlHomeIsHomeDown", .key = key(HostKey::ctrlHome), .bytes = "\033F"},
        TerminalCase{.name = "PageUpIsPrev", .key = key(HostKey::pageUp), .bytes = "\033S"},
        TerminalCase{.name = "PageDownIsNext", .key = key(HostKey::pageDown), .bytes = "\033T"},
        TerminalCase{.name = "EndIsNext", .key = key(HostKey::end), .bytes = "\033T"},
        TerminalCase{.name = "F9IsSelect", .key = key(HostKey::f9), .bytes = "\x1b&P"},
        TerminalCase{.name = "CtrlEndIsDeleteLine", .key = key(HostKey::ctrlEnd), .bytes = "\033M"},
        TerminalCase{
            .name = "CtrlRightIsDeleteLine", .key = key(HostKey::ctrlRight), .bytes = "\033M"},
        TerminalCase{.name = "ShiftTab", .key = key(HostKey::shiftTab), .bytes = "\033i"},
        TerminalCase{.name = "Tab", .key = character(0x09), .bytes = "\x09"},
        TerminalCase{.name = "Backspace", .key = character(0x08), .bytes = "\x08"},
        TerminalCase{.name = "Esc", .key = character(0x1B), .bytes = "\x1b"},
        TerminalCase{.name = "Enter", .key = character(0x0D), .bytes = "\r"},
        TerminalCase{.name = "SoftKey1", .key = key(HostKey::f1), .bytes = "\x1bp"},
        TerminalCase{.name = "SoftKey4", .key = key(HostKey::f4), .bytes = "\x1bs"},
        TerminalCase{.name = "SoftKey8", .key = key(HostKey::f8), .bytes = "\x1bw"},
        TerminalCase{.name = "CtrlLeftHasNoKey", .key = key(HostKey::ctrlLeft), .bytes = ""},
        TerminalCase{.name = "F10HasNoKey", .key = key(HostKey::f10), .bytes = ""},
        TerminalCase{.name = "Keypad5", .key = keypad('5'), .bytes = "5"},
        TerminalCase{.name = "KeypadMinus", .key = keypad('-'), .bytes = "-"},
        TerminalCase{.name = "KeypadEnterIsEnter", .key = keypad(0x0D), .bytes = "\r"},
        TerminalCase{.name = "AltShiftAHasNoKey", .key = alt('A'), .bytes = ""},
        TerminalCase{.name = "AltDigitHasNoKey", .key = alt('1'), .bytes = ""}),
    testsupport::ByName());

// F2 is pressed before its definition arrives, so the queue must hold the key and not its bytes.
// The definition has a label of 3, "abc", and a string of 5, "dir" with CR and LF. The 'x' shows
// that the string ends there and that the order is kept.
TEST(TerminalKeys, SoftKeySendsItsStringAsDefinedWhenTaken) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    keyboard.setMode(Keyboard::Mode::terminal);
    keyboard.press(key(HostKey::f2));
    feed(terminal, "\x1b&f2k3d5Labcdir\r\n");
    keyboard.press(character('x'));
    EXPECT_EQ(drainTerminal(keyboard), "dir\r\nx");
}

// The string length is 0, so "off" is label alone and F3 becomes a silent key like F10.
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
    // F10 must neither send a byte nor end the drain early, or Up would stay behind. The literal
    // is split so that A isn't read as part of the hex escape.
    EXPECT_EQ(drainTerminal(keyboard),
              "a\x1b"
              "A");
}

TEST(KeyRing, HoldsItsSizeThenDropsAndKeepsOrderAcrossTheWrap) {
    Terminal terminal;
    Keyboard keyboard(terminal);
    // On an empty keyboard room() is the whole capacity, so the test follows the ring if its size
    // changes.
    const int size = keyboard.room();
    ASSERT_GT(size, 2);
    // Move the ring's start away from slot 0 first, so the fill wraps.
    keyboard.press(character('-'));
    keyboard.press(character('-'));
    keyboard.takeBiosKey();
    keyboard.takeBiosKey();
    // One key too many. The newest must be the one dropped: if it pushed out the oldest, the first
    // key taken below would be 1 and not 0.
    for (int i = 0; i < size + 1; ++i) {
        keyboard.press(character(static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(keyboard.room(), 0);
    for (int i = 0; i < size; ++i) {
        // Key i carries character i, cut to a byte on both sides so that a ring of more than 256
        // keys would still compare. ASSERT stops at the first key out of order, as those after it
        // would fail as well.
        ASSERT_EQ(keyboard.takeBiosKey().character, static_cast<std::uint8_t>(i));
    }
    EXPECT_FALSE(keyboard.biosKeyWaiting()) << "the key pressed into the full ring was dropped";
}

// A terminal keyboard with Up half sent and 'z' after it.
class HalfSentKey : public testing::Test {
  protected:
    // Taking one byte of Up leaves its 'A' owed while 'z' is still a whole key in the queue.
    // EXPECT is used since gtest's ASSERT macros return from the function, which a constructor
    // doesn't allow.
    HalfSentKey() {
        keyboard.setMode(Keyboard::Mode::terminal);
        keyboard.press(key(HostKey::up));
        keyboard.press(character('z'));
        EXPECT_EQ(keyboard.takeTerminalByte(), 0x1B);
    }
    // Must stay above keyboard: members are built in the order of declaration, and keyboard is
    // built from terminal.
    Terminal terminal;
    Keyboard keyboard{terminal};
};

// Two things have to go, the queued 'z' and the owed 'A'; if either survived, the next byte taken
// would not be -1.
TEST_F(HalfSentKey, ResetForgetsPendingKeysAndHalfSentCodes) {
    keyboard.reset();
    EXPECT_TRUE(keyboard.empty());
    EXPECT_EQ(keyboard.takeTerminalByte(), -1);
}

// A hold works between keys, not between bytes, because stopping after ESC would leave the
// receiver with half a sequence.
TEST_F(HalfSentKey, HeldKeysWaitWhileABegunKeyFinishes) {
    keyboard.holdKeys(true);
    EXPECT_EQ(keyboard.takeTerminalByte(), 'A') << "the rest of a key already begun";
    EXPECT_EQ(keyboard.takeTerminalByte(), -1);
    // empty() tells whether something can be taken now, so it is true under a hold, while
    // keysPending() still counts the 'z'.
    EXPECT_TRUE(keyboard.empty());
    EXPECT_EQ(keyboard.keysPending(), 1);
    // The hold outlasts the change of mode and also covers the BIOS and DOS readings.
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
    // Copied into a string because it is compared after the mode, and with it the legend, has
    // changed.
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
        // The 1 is the margin. The size is in bytes, so this measures columns as long as the
        // legend uses one byte for each character.
        EXPECT_LE(1 + legend.size(), 80u) << legend;
    }
}

}  // namespace
