/*
 * Feeds terminal byte strings through KeySequences and compares the keys that come out, written as
 * one line of short names. decode() runs a fresh decoder over the bytes and nameOf() turns each
 * key into text, so a table row needs just the bytes and the expected names. The last test calls
 * the decoder directly, to see the counts that feed() returns and the state between bytes, which
 * the joined text hides.
 */
#include "frontend/key_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

using frontend::KeySequences;
using machine::HostKey;

// Keys as short names: "F1", "Up", or the character itself.
std::string nameOf(const HostKey& key) {
    // Indexed by key.kind, so the order here must follow the values of the HostKey kinds; a kind
    // added in their middle shifts the names after it.
    static const char* const names[] = {
        "",    "Up",  "Down",  "Left", "Right", "Home",   "End",  "PgUp", "PgDn",
        "Ins", "Del", "^Home", "^End", "^Left", "^Right", "BTab", "F1",   "F2",
        "F3",  "F4",  "F5",    "F6",   "F7",    "F8",     "F9",   "F10",  "ShiftHome",
    };
    if (key.kind == HostKey::character) {
        // Esc is tested before the other control characters, or it would come out as "^[". The
        // rest are shown by adding '@' (0x40): Enter, 0x0D, becomes 0x4D, so "^M".
        return key.characterCode == 0x1B ? "Esc"
               : key.characterCode < 0x20
                   ? std::string("^").append(1, static_cast<char>(key.characterCode + '@'))
                   : std::string(1, static_cast<char>(key.characterCode));
    }
    return names[key.kind];
}

// Every byte fed, then what is held flushed as when no more come.
std::string decode(const std::string& bytes, bool flushAtEnd = true) {
    KeySequences sequences;
    HostKey keys[KeySequences::maxKeys];
    std::vector<std::string> names;
    auto take = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Named at once, because the next feed() is handed the same buffer.
            names.push_back(nameOf(keys[i]));
        }
    };
    for (const char c : bytes) {
        take(sequences.feed(static_cast<std::uint8_t>(c), keys));
    }
    if (flushAtEnd) {
        take(sequences.flush(keys));
    }
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

struct DecodeCase {
    const char* name;
    const char* bytes;
    const char* keys;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesTheKeysATerminalSent) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys) << GetParam().name;
}

// The overlong case holds two sequences: the first is dropped up to its "~", so z is the first
// key; the second is cut off by an Esc, which comes out of the flush. In "c\r\nd" the line feed
// after the carriage return adds no second Enter.
INSTANTIATE_TEST_SUITE_P(
    Keys, Decoding,
    testing::Values(
        DecodeCase{.name = "FunctionKeysOfXterm",
                   .bytes = "\033OP\033OQ\033OR\033OS",
                   .keys = "F1 F2 F3 F4"},
        DecodeCase{.name = "FunctionKeysOfVt220",
                   .bytes = "\033[11~\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~",
                   .keys = "F1 F5 F6 F7 F8 F9 F10"},
        DecodeCase{
            .name = "FunctionKeysOfTheLinuxConsole", .bytes = "\033[[A\033[[E", .keys = "F1 F5"},
        DecodeCase{.name = "ArrowsInBothModes",
                   .bytes = "\033[A\033[B\033OC\033OD",
                   .keys = "Up Down Right Left"},
        DecodeCase{.name = "EditingKeys",
                   .bytes = "\033[H\033[F\033[1~\033[4~\033[2~\033[3~\033[5~\033[6~\033[Z",
                   .keys = "Home End Home End Ins Del PgUp PgDn BTab"},
        DecodeCase{.name = "ModifiedKeys",
                   .bytes = "\033[1;5D\033[1;5C\033[1;5H\033[1;5F\033[1;2H",
                   .keys = "^Left ^Right ^Home ^End ShiftHome"},
        DecodeCase{
            .name = "EnterFromCrLfOrCrLf", .bytes = "a\rb\nc\r\nd", .keys = "a ^M b ^M c ^M d"},
        DecodeCase{.name = "DeleteIsBackspace", .bytes = "x\177", .keys = "x ^H"},
        DecodeCase{.name = "EscEscIsTwoEscapes", .bytes = "\033\033", .keys = "Esc Esc"},
        DecodeCase{.name = "EscBeforeALetterIsEscAndTheLetter",
                   .bytes = "\033p\033A",
                   .keys = "Esc p Esc A"},
        DecodeCase{.name = "UnknownSequenceIsDroppedWhole",
                   .bytes = "a\033[1;5A\033[200~b\033Ox",
                   .keys = "a b"},
        DecodeCase{.name = "OverlongSequenceIsDropped",
                   .bytes = "\033[12345678~z\033[1234567\033",
                   .keys = "z Esc"},
        DecodeCase{
            .name = "UnfinishedSequenceAtTheEndIsTyped", .bytes = "\033[1", .keys = "Esc [ 1"},
        DecodeCase{.name = "FunctionKeyAnswerAndEnter",
                   .bytes = "\033OPREADME\r",
                   .keys = "F1 R E A D M E ^M"}),
    testsupport::ByName());

TEST(KeySequences, HoldsAnUnfinishedSequenceUntilItEnds) {
    KeySequences sequences;
    HostKey keys[KeySequences::maxKeys];
    EXPECT_EQ(sequences.feed(0x1B, keys), 0);
    EXPECT_EQ(sequences.feed('O', keys), 0);
    EXPECT_TRUE(sequences.holding());
    // ASSERT rather than EXPECT, since keys[0] is read next and would hold no key if the count
    // were 0.
    ASSERT_EQ(sequences.feed('P', keys), 1);
    EXPECT_EQ(keys[0].kind, HostKey::f1);
    EXPECT_FALSE(sequences.holding());
    // Without the flush decode() returns just what feed() gave, here nothing.
    EXPECT_EQ(decode("\033", false), "") << "an Esc alone waits for what may follow";
}

}  // namespace
