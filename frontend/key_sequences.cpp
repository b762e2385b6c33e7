// Plain bytes are character keys, with two terminal habits undone: a line
// feed is Enter (a carriage return and line feed one Enter), DEL is the
// backspace key. An escape sequence is held until it is a key of the table,
// can no longer become one, or its final byte ends an unknown one.
#include "frontend/key_sequences.h"

#include <cstring>

namespace frontend {

namespace {

using machine::HostKey;

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t rubout = 0x7F;
constexpr std::uint8_t backspace = 0x08;

struct Sequence {
    const char* bytes;
    HostKey::Kind kind;
};

// xterm and VT220 forms, and the Linux console's function keys.
constexpr Sequence sequences[] = {
    {"\033OP", HostKey::f1},           {"\033OQ", HostKey::f2},
    {"\033OR", HostKey::f3},           {"\033OS", HostKey::f4},
    {"\033[11~", HostKey::f1},         {"\033[12~", HostKey::f2},
    {"\033[13~", HostKey::f3},         {"\033[14~", HostKey::f4},
    {"\033[15~", HostKey::f5},         {"\033[17~", HostKey::f6},
    {"\033[18~", HostKey::f7},         {"\033[19~", HostKey::f8},
    {"\033[20~", HostKey::f9},         {"\033[21~", HostKey::f10},
    {"\033[[A", HostKey::f1},          {"\033[[B", HostKey::f2},
    {"\033[[C", HostKey::f3},          {"\033[[D", HostKey::f4},
    {"\033[[E", HostKey::f5},          {"\033[A", HostKey::up},
    {"\033[B", HostKey::down},         {"\033[C", HostKey::right},
    {"\033[D", HostKey::left},         {"\033OA", HostKey::up},
    {"\033OB", HostKey::down},         {"\033OC", HostKey::right},
    {"\033OD", HostKey::left},         {"\033[H", HostKey::home},
    {"\033OH", HostKey::home},         {"\033[1~", HostKey::home},
    {"\033[7~", HostKey::home},        {"\033[F", HostKey::end},
    {"\033OF", HostKey::end},          {"\033[4~", HostKey::end},
    {"\033[8~", HostKey::end},         {"\033[2~", HostKey::insert},
    {"\033[3~", HostKey::del},         {"\033[5~", HostKey::pageUp},
    {"\033[6~", HostKey::pageDown},    {"\033[Z", HostKey::shiftTab},
    {"\033[1;2H", HostKey::shiftHome}, {"\033[1;5H", HostKey::ctrlHome},
    {"\033[1;5F", HostKey::ctrlEnd},   {"\033[1;5D", HostKey::ctrlLeft},
    {"\033[1;5C", HostKey::ctrlRight},
};

enum class Match { none, prefix, whole };

Match lookUp(const std::uint8_t* bytes, int count, HostKey::Kind& kind) {
    Match best = Match::none;
    for (const Sequence& sequence : sequences) {
        const auto length = static_cast<int>(std::strlen(sequence.bytes));
        if (length < count || std::memcmp(sequence.bytes, bytes, static_cast<std::size_t>(count))) {
            continue;
        }
        if (length == count) {
            kind = sequence.kind;
            return Match::whole;
        }
        best = Match::prefix;
    }
    return best;
}

// ESC [ or ESC O, then parameter and intermediate bytes: a control sequence
// that its final byte will end.
bool unfinishedControl(const std::uint8_t* bytes, int count) {
    if (count < 2 || (bytes[1] != '[' && bytes[1] != 'O')) {
        return false;
    }
    for (int i = 2; i < count; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x3F) {
            return false;
        }
    }
    return true;
}

// The control sequence ends with this byte (a final byte, 0x40 to 0x7E).
bool endsControl(const std::uint8_t* bytes, int count) {
    const std::uint8_t last = bytes[count - 1];
    return unfinishedControl(bytes, count - 1) && last >= 0x40 && last <= 0x7E;
}

}  // namespace

int KeySequences::plain(std::uint8_t byte, HostKey* keys) {
    const bool lineEndDone = byte == lineFeed && lastWasCarriageReturn;
    lastWasCarriageReturn = byte == carriageReturn;
    if (lineEndDone) {
        return 0;
    }
    const std::uint8_t character = byte == lineFeed ? carriageReturn
                                   : byte == rubout ? backspace
                                                    : byte;
    keys[0] = HostKey{HostKey::character, character};
    return 1;
}

int KeySequences::feed(std::uint8_t byte, HostKey* keys) {
    if (skipping) {
        // The rest of an overlong sequence, up to its final byte.
        skipping = byte >= 0x20 && byte <= 0x3F;
        if (skipping || (byte >= 0x40 && byte <= 0x7E)) {
            return 0;
        }
    }
    if (heldCount == 0 && byte != escape) {
        return plain(byte, keys);
    }
    lastWasCarriageReturn = false;
    held[heldCount++] = byte;
    HostKey::Kind kind = HostKey::character;
    switch (lookUp(held, heldCount, kind)) {
        case Match::whole:
            heldCount = 0;
            keys[0] = HostKey{kind, 0};
            return 1;
        case Match::prefix:
            return 0;
        case Match::none:
            break;
    }
    if (endsControl(held, heldCount)) {
        heldCount = 0;
        return 0;
    }
    if (unfinishedControl(held, heldCount)) {
        if (heldCount == longestSequence) {
            // Too long for any key: dropped as an unknown one is.
            heldCount = 0;
            skipping = true;
        }
        return 0;
    }
    return release(keys);
}

int KeySequences::flush(HostKey* keys) {
    int count = 0;
    while (heldCount > 0) {
        count += release(keys + count);
    }
    return count;
}

int KeySequences::release(HostKey* keys) {
    // The Esc was a key of its own; what followed it is typed anew.
    std::uint8_t rest[longestSequence];
    const int restCount = heldCount - 1;
    std::memcpy(rest, held + 1, static_cast<std::size_t>(restCount));
    heldCount = 0;
    keys[0] = HostKey{HostKey::character, escape};
    int count = 1;
    for (int i = 0; i < restCount; ++i) {
        count += feed(rest[i], keys + count);
    }
    return count;
}

}  // namespace frontend
