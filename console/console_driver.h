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

// What the poll hands to the layers above the console, which fill it once at
// start-up: the console never includes their headers.
struct PollActions {
    // Starts the service LinkMode asks for, or takes the awaited log name.
    void (*dispatchLinkMode)();
    // A display byte in printer mode, and one for the display log.
    void (*printDisplayByte)(std::uint8_t byte);
    void (*logDisplayByte)(std::uint8_t byte);
};

extern const PollActions* pollActions;

// Counts poll calls for the keyboard cadence; 0 at start-up.
extern std::uint16_t keyPollCounter;

}  // namespace console
