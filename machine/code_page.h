// The PC's code page as the BIOS screen shows it, in Unicode.
#pragma once

#include <cstdint>

namespace machine {

char32_t fromCodePage(std::uint8_t byte);
// A typed character as a byte of the code page, or -1 when it has none.
int toCodePage(char32_t character);

}  // namespace machine
