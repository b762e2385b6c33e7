// The BIOS display: the handheld's display text shown by the BIOS console,
// DOS console output and the video services the Parts call, on the 25x80
// screen. The input is a script: each step's first byte picks the operation,
// the bytes after it are its arguments, taken as the BIOS registers would
// hold them. Whatever the script does, the cursor stays on the screen.
#include <cstddef>
#include <cstdint>

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "fuzz/fuzz_world.h"
#include "machine/screen.h"
#include "platform/bios_video.h"
#include "platform/dos_console.h"
#include "platform/host.h"

namespace {

enum Operation : std::uint8_t {
    displayByte,
    consoleCharacter,
    videoMode,
    cursorPosition,
    cursorShape,
    blank,
    scrollUp,
    scrollDown,
    readAtCursor,
    writeInAttribute,
    checkMode,
    normalCursor,
    operationCount,
};

// The text of one write: up to this many bytes after the attribute.
constexpr std::size_t maxWriteLength = 100;

class Script {
  public:
    Script(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    bool done() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

void step(Script& script) {
    const auto operation = static_cast<Operation>(script.next() % operationCount);
    switch (operation) {
        case displayByte:
            console::showBiosByte(script.next());
            break;
        case consoleCharacter:
            platform::writeChar(static_cast<char>(script.next()));
            break;
        case videoMode:
            platform::setVideoMode(script.next());
            break;
        case cursorPosition: {
            const int row = script.next();
            platform::setCursor(row, script.next());
            break;
        }
        case cursorShape: {
            const int start = script.next();
            platform::setCursorShape(start, script.next());
            break;
        }
        case blank:
        case scrollUp:
        case scrollDown: {
            const int top = script.next();
            const int left = script.next();
            const int bottom = script.next();
            const int right = script.next();
            const std::uint8_t attribute = script.next();
            if (operation == scrollUp) {
                platform::scrollWindowUp(top, left, bottom, right, attribute);
            } else if (operation == scrollDown) {
                platform::scrollWindowDown(top, left, bottom, right, attribute);
            } else {
                platform::blankWindow(top, left, bottom, right, attribute);
            }
            break;
        }
        case readAtCursor:
            platform::readCharacterAtCursor();
            break;
        case writeInAttribute: {
            const std::uint8_t attribute = script.next();
            char text[maxWriteLength + 1] = {};
            for (std::size_t i = 0; i < maxWriteLength && !script.done(); ++i) {
                text[i] = static_cast<char>(script.next());
                if (text[i] == '\0') {
                    break;
                }
            }
            platform::writeStringInAttribute(text, attribute);
            break;
        }
        case checkMode:
            console::checkVideoMode();
            break;
        case normalCursor:
            console::setNormalCursor();
            break;
        case operationCount:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    machine::Devices& devices = platform::attachedHost().devices();
    devices.screen.reset();
    console::installBiosConsole();
    Script script(data, size);
    while (!script.done()) {
        step(script);
        const machine::Screen& screen = devices.screen;
        if (screen.cursorRow() < 0 || screen.cursorRow() >= machine::Screen::rows ||
            screen.cursorColumn() < 0 || screen.cursorColumn() >= machine::Screen::columns) {
            fuzzsupport::finding("the cursor is off the screen");
        }
    }
    return 0;
}
