// Typing a command into the handheld, and reading a line it sends.
#pragma once

namespace transfer {

constexpr int lineBufferSize = 81;

// `format` takes the argument text, the PC's loop address and the loop suffix.
void typeCommand(const char* format, const char* argument);
// The next line from the receive queue, NUL-terminated, without its line end.
void receiveLine(char* buffer);

}  // namespace transfer
