// The console as the rest of the program sees it: one record of four
// operations, installed once by machine detection.
#pragma once

#include <cstdint>

namespace console {

struct ConsoleDriver {
    void (*poll)();
    // Level 0 normal, any other value attention; printf notation.
    void (*message)(std::int16_t level, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // Shows `text`, reads one answer line and parses it with a scanf format
    // into up to four destinations.
    void (*prompt)(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
    void (*shutdown)();
};

extern const ConsoleDriver biosConsole;
extern const ConsoleDriver terminalConsole;

// The installed driver.
extern const ConsoleDriver* driver;

void installBiosConsole();
void installTerminalConsole();
bool biosConsoleInstalled();

void clearScreen();
void showKeyboardActive();

// Counts poll calls for the keyboard cadence; 0 at start-up.
extern std::uint16_t keyPollCounter;

}  // namespace console
