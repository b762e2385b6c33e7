// The bytes a terminal sends for its keys, decoded into host keys: what
// standard input carries when a script types at the program (`\eOP` is F1,
// `\e[A` Up, `\r` Enter). Every sequence known is in the table at the top of
// key_sequences.cpp; other escape sequences are dropped whole.
#pragma once

#include <cstdint>

#include "machine/keyboard.h"

namespace frontend {

class KeySequences {
  public:
    static constexpr int longestSequence = 8;
    // The most keys one call gives: the held bytes and the new one.
    static constexpr int maxKeys = longestSequence + 1;

    // Takes one byte; stores the keys it completes in `keys`, returns how many.
    int feed(std::uint8_t byte, machine::HostKey* keys);
    // No more bytes come soon: what is held is what was typed, an Esc alone
    // and the bytes after it. Returns how many keys it stored.
    int flush(machine::HostKey* keys);
    // Bytes of a sequence that has not ended are held.
    bool holding() const { return heldCount > 0; }

  private:
    int plain(std::uint8_t byte, machine::HostKey* keys);
    // The held Esc as a key, and the bytes after it fed again.
    int release(machine::HostKey* keys);

    std::uint8_t held[longestSequence] = {};
    int heldCount = 0;
    bool lastWasCarriageReturn = false;
    bool skipping = false;  // an overlong sequence is dropped to its end
};

}  // namespace frontend
