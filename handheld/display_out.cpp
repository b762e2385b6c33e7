/*
 * Each byte goes to the observer, then updates the line-start tracking, and is queued for the PC
 * only while the display is open.
 */
#include "handheld/display_out.h"

#include <cstdarg>
#include <cstdio>

#include "handheld/observer.h"

namespace handheld {

void DisplayOut::reset() {
    text.clear();
    shown = false;
    lineStart = true;
    escapePending = false;
}

// Closing keeps bytes already queued; they stay until take() or drop().
void DisplayOut::setOpen(bool canShow) {
    shown = canShow;
}

void DisplayOut::show(std::uint8_t byte) {
    if (observer != nullptr) {
        observer->displayed(byte);
    }
    // The byte after an escape is used up here, so a printable one does not count as text on the
    // line.
    if (escapePending) {
        escapePending = false;
        if (byte == display::clearScreen || byte == display::home) {
            lineStart = true;
        }
    } else if (byte == display::escape) {
        escapePending = true;
    } else if (byte == '\n') {
        lineStart = true;
    } else if (byte >= 0x20 && byte < 0x7F) {
        lineStart = false;
    }
    if (shown) {
        text.push(byte);
    }
}

void DisplayOut::showf(const char* format, ...) {
    // Formatted text is cut at 159 characters.
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    show(line);
}

void DisplayOut::newLine() {
    if (!lineStart) {
        show("\r\n");
    }
}

}  // namespace handheld
