// The text of each message the console shows on its message line, passed on
// beside the screen: a run without a person reads the program's errors
// there. A DOS machine has nowhere to pass it.
#pragma once

#include <cstdint>

namespace platform {

void recordMessage(std::int16_t level, const char* text);

}  // namespace platform
