// What a front end draws, offered alike by the BIOS screen and the
// terminal-type screen: cells with how they look, the cursor and its shape,
// the soft-key labels, and whether anything changed since it last drew.
#pragma once

#include <cstdint>

namespace machine {

// Colours are the PC's numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 white.
struct CellLook {
    static constexpr std::uint8_t black = 0;
    static constexpr std::uint8_t white = 7;

    std::uint8_t foreground = white;
    std::uint8_t background = black;
    bool bright = false;
    bool blink = false;
    bool inverse = false;
    bool underline = false;
    bool dim = false;
};

struct DisplayCell {
    char32_t character = U' ';  // as Unicode
    CellLook look;
};

// What the last byte of output written to a screen became, for a reader of
// the output as plain text: running text (characters and line controls where
// the output goes on), part of a control sequence, or text placed by a cursor
// address away from where the output runs (a dialogue line over the screen).
enum class ShownAs : std::uint8_t { runningText, sequence, placedText };

// The cursor as the screen shows it. Kept apart: a thin bar for insert, a
// block for replace, an underline for the ordinary cursor.
enum class CursorShape { hidden, underline, block, bar };

class DisplayView {
  public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int labelCount = 8;
    static constexpr int labelLines = 2;
    static constexpr int labelLineLength = 8;

    virtual DisplayCell displayCell(int row, int column) const = 0;
    virtual int cursorRow() const = 0;
    virtual int cursorColumn() const = 0;
    // While a read waits for a key (`keyAwaited`) a hidden cursor is shown
    // too, in the shape it would have, so that nobody types blind.
    virtual CursorShape cursorShape(bool keyAwaited) const = 0;
    // The soft-key labels under the screen, when the screen has them shown:
    // line 0 or 1 of label `key`, labelLineLength characters.
    virtual bool labelsShown() const { return false; }
    virtual void labelText(int key, int line, char32_t* out) const {
        (void)key;
        (void)line;
        for (int i = 0; i < labelLineLength; ++i) {
            out[i] = U' ';
        }
    }
    virtual ShownAs lastOutputShown() const { return ShownAs::runningText; }
    // Something changed since takeChanged() last returned.
    virtual bool changedSinceTaken() const = 0;
    virtual bool takeChanged() = 0;

  protected:
    ~DisplayView() = default;
};

}  // namespace machine
