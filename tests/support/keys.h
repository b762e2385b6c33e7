// Keys pressed on the host keyboard in tests.
#pragma once

#include <cstdint>
#include <string>

#include "machine/keyboard.h"

namespace testsupport {

inline machine::HostKey characterKey(char c) {
    return machine::HostKey{machine::HostKey::character, static_cast<std::uint8_t>(c)};
}

// Each character a key of its own ("\r" is Enter).
inline void typeKeys(machine::Keyboard& keyboard, const std::string& characters) {
    for (const char c : characters) {
        keyboard.press(characterKey(c));
    }
}

}  // namespace testsupport
