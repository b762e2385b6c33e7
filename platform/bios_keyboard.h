// BIOS keyboard service (INT 16h).
#pragma once

#include <cstdint>

namespace platform {

struct BiosKey {
    std::uint8_t character;  // ASCII code, 0 for an extended key
    std::uint8_t scanCode;
};

// Waits for a key and takes it (16h/00h).
BiosKey biosReadKey();

// True when a key waits (16h/01h); the key is not taken.
bool biosKeyWaiting();

}  // namespace platform
