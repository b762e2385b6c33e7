// The handheld's command-line editor: keys in, the edit buffer changed, and
// the display commands that show the change written to a display.
#pragma once

#include <cstdint>

namespace handheld {

// Where the editor's echo goes.
class Display {
  public:
    virtual ~Display() = default;
    virtual void show(std::uint8_t byte) = 0;
    void show(const char* text);
};

// Display commands: ESC and one byte.
namespace display {
constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t cursorOn = '>';
constexpr std::uint8_t cursorRight = 'C';
constexpr std::uint8_t cursorLeft = 'D';
constexpr std::uint8_t clearScreen = 'E';
constexpr std::uint8_t home = 'H';
constexpr std::uint8_t clearToEnd = 'K';
constexpr std::uint8_t insertOn = 'N';
constexpr std::uint8_t deleteChar = 'P';
constexpr std::uint8_t replaceOn = 'R';
}  // namespace display

class LineEditor {
  public:
    // One display row holds the prompt and the line.
    static constexpr int capacity = 78;

    enum class Event { none, enter, attention, listCommands, showStatus };

    void reset();
    // Handles one key byte: a character, Enter, or a byte of an ESC code.
    Event key(std::uint8_t byte, Display& out);

    const char* text() const { return line; }
    // The line that the last Enter ended.
    const char* entered() const { return enteredLine; }
    int length() const { return size; }
    int cursor() const { return position; }
    bool inserting() const { return insertMode; }

    // A fresh line on a new display row; insert mode ends.
    void startLine(Display& out);
    // Gives up a half-typed line, or the ESC of a code not yet complete, as
    // ATTN does; false when there was neither.
    bool abandon(Display& out);
    // Shows the line again, the cursor at its end (after other output).
    void redraw(Display& out);

  private:
    Event code(std::uint8_t byte, Display& out);
    void character(std::uint8_t byte, Display& out);
    void moveTo(int newPosition, Display& out);
    void deleteAt(Display& out);
    void replaceLine(const char* text, Display& out);

    char line[capacity + 1] = "";
    char enteredLine[capacity + 1] = "";
    char previous[capacity + 1] = "";  // the last line that was not empty
    int size = 0;
    int position = 0;
    bool insertMode = false;
    bool escapePending = false;
};

}  // namespace handheld
