// BIOS keyboard service (INT 16h).
#pragma once

#include "machine/keyboard.h"

namespace platform {

using BiosKey = machine::BiosKey;

// Waits for a key and takes it (16h/00h). Throws InputEnded (dos_console.h)
// when the user's input has ended for good.
BiosKey biosReadKey();

// True when a key waits (16h/01h); the key is not taken.
bool biosKeyWaiting();

}  // namespace platform
