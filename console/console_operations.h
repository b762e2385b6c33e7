// The operations behind the two console drivers' records.
#pragma once

#include <cstdint>

namespace console {

// The four bios operations share the signatures of the ConsoleDriver fields, as the four terminal
// ones do, so either set can stand behind the driver pointer.
void biosPoll();
void biosMessage(std::int16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void biosPrompt(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
void biosShutdown();

void terminalPoll();
void terminalMessage(std::int16_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Destinations that the answer does not match keep their old values.
void terminalPrompt(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
void terminalShutdown();

}  // namespace console
