// The front end in the user's real terminal, through ncurses: the active
// screen drawn with its attributes and cursor, a status line under it, the
// soft-key labels on the terminal machines, and the host keys decoded.
#pragma once

#include "machine/frontend.h"
#include "machine/machine.h"

namespace machine {

// How the user's terminal shows the active screen's cursor: four shapes kept
// apart (a thin line for insert, a block for replace, an underline for the
// ordinary cursor).
enum class ShownCursor { hidden, underline, block, bar };
ShownCursor shownCursor(Machine& machine);

class CursesFrontend : public Frontend {
  public:
    CursesFrontend();
    ~CursesFrontend() override;

    void pollInput(Machine& machine) override;
    int inputHandle() const override;
    // The bell rings on the user's terminal.
    void consoleOutput(std::uint8_t byte) override;
    void present(Machine& machine) override;
    void suspend() override;
    void resume(Machine& machine) override;
    void finish(Machine& machine) override;

  private:
    static constexpr int statusSize = 256;

    // What was drawn last, so that nothing is drawn twice.
    struct Drawn {
        bool valid = false;
        bool terminalScreen = false;
        int lines = 0;
        int columns = 0;
        int cursorRow = -1;
        int cursorColumn = -1;
        int cursorShape = -1;
        char status[statusSize] = "";
    };

    void drawScreen(Machine& machine, int shownRows);
    void drawLabels(Machine& machine, int top, int shownRows);
    void drawStatus(const char* status, int row);
    void drawLegend(Machine& machine, int row);
    void placeCursor(int row, int column, int shownRows, int shape);
    void composeStatus(Machine& machine, int neededRows, char* text, int size) const;
    void setCursorShape(int shape);
    // Ends curses and leaves the screen's text on the user's terminal.
    void leave(Machine* machine);

    Drawn drawn;
    bool active = false;  // between the start of curses and its end
    bool suspended = false;
    bool colours = false;
    // The terminal can change the cursor's shape (block or underline).
    const char* cursorShapeSequence = nullptr;
    const char* cursorShapeReset = nullptr;
    // The machine last seen, for suspend(), which is not given one.
    Machine* lastMachine = nullptr;
    // Key codes curses gives for the Ctrl keys it does not name.
    static constexpr int extraKeyCount = 16;
    struct ExtraKey {
        int code;
        int kind;  // HostKey::Kind
    };
    ExtraKey extraKeys[extraKeyCount] = {};
    int extraKeysKnown = 0;
    void defineExtraKeys();
    // The host key for a key code curses gives; false for none.
    bool namedKey(int code, HostKey& key) const;
    void addExtraKey(const char* sequence, int kind, int fallbackCode);
};

}  // namespace machine
