// The BIOS video services on the attached machine's text screen.
#include "platform/bios_video.h"

#include "platform/host.h"

namespace platform {

namespace {

// Each service asks for the screen afresh and keeps no reference between calls, so it acts on the
// host attached at that moment.
machine::Screen& screen() {
    return attachedHost().devices().screen;
}

}  // namespace

int getVideoMode() {
    return screen().videoMode();
}

void setVideoMode(int mode) {
    screen().setVideoMode(mode);
}

CursorPosition getCursor() {
    // One reference serves both reads, so row and column come from the same screen.
    const machine::Screen& s = screen();
    return CursorPosition{s.cursorRow(), s.cursorColumn()};
}

void setCursor(int row, int column) {
    screen().setCursor(row, column);
}

void setCursorShape(int startLine, int endLine) {
    screen().setCursorShape(startLine, endLine);
}

void blankWindow(int top, int left, int bottom, int right, std::uint8_t attribute) {
    screen().blankWindow(top, left, bottom, right, attribute);
}

void scrollWindowUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    screen().scrollWindowUp(top, left, bottom, right, attribute);
}

void scrollWindowDown(int top, int left, int bottom, int right, std::uint8_t attribute) {
    screen().scrollWindowDown(top, left, bottom, right, attribute);
}

char readCharacterAtCursor() {
    // Where char is signed, codes from 128 up come back negative: 0xC4 reads as -60, so a caller
    // that needs the number converts through unsigned char first.
    return static_cast<char>(screen().characterAtCursor());
}

void writeStringInAttribute(const char* text, std::uint8_t attribute) {
    screen().writeStringInAttribute(text, attribute);
}

}  // namespace platform
