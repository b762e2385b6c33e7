// The front end in the user's real terminal, through ncurses: the active
// screen drawn with its attributes and cursor, a status line under it, the
// soft-key labels on the terminal machines, and the host keys decoded.
#pragma once

#include <stdexcept>

#include "frontend/frontend.h"
#include "machine/devices.h"

namespace frontend {

// How the user's terminal shows the active screen's cursor: the screen's
// own shape, and shown while a keyboard read waits for the user.
using ShownCursor = machine::CursorShape;
ShownCursor shownCursor(machine::Devices& devices);

// The user's terminal cannot be driven: TERM is unset or names a type the
// host does not know. The text says which, and what to do.
struct TerminalUnusable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the cursor is made visible on a terminal: its shape through Ss where
// the terminal has it, else by "normal" or "very visible".
struct CursorControl {
    int visibility;  // for curs_set: 0 hidden, 1 normal, 2 very visible
    int style;       // the Ss parameter, or -1 for none
};
CursorControl cursorControl(ShownCursor shown, bool shapes);

class CursesFrontend : public Frontend {
  public:
    // Throws TerminalUnusable when the terminal cannot be set up.
    CursesFrontend();
    ~CursesFrontend() override;

    void pollInput(machine::Devices& devices) override;
    int inputHandle() const override;
    // The bell rings on the user's terminal.
    void consoleOutput(std::uint8_t byte, machine::ShownAs shown) override;
    void present(machine::Devices& devices, const char* loopStatus) override;
    bool outdated(machine::Devices& devices, const char* loopStatus) override;
    void suspend() override;
    void resume(machine::Devices& devices, const char* loopStatus) override;
    void finish(machine::Devices& devices) override;

  private:
    static constexpr int statusSize = 256;

    // What was drawn last, so that nothing is drawn twice.
    struct Drawn {
        bool valid = false;
        const machine::DisplayView* view = nullptr;  // the screen drawn
        int lines = 0;
        int columns = 0;
        int cursorRow = -1;
        int cursorColumn = -1;
        int cursorShape = -1;
        int cursorVisibility = -1;  // as given to curs_set
        char status[statusSize] = "";
        char loopStatus[statusSize] = "";  // as given, before composing
    };

    void drawScreen(const machine::DisplayView& view, int shownRows);
    void drawLabels(const machine::DisplayView& view, int top, int shownRows);
    void drawStatus(const char* status, int row);
    void drawLegend(machine::Devices& devices, int row);
    void placeCursor(int row, int column, int shownRows, int shape);
    void composeStatus(const char* loopStatus, int neededRows, char* text, int size) const;
    void setCursorShape(int shape);
    // Ends curses and leaves the screen's text on the user's terminal.
    void leave(machine::Devices* devices);

    Drawn drawn;
    bool active = false;  // between the start of curses and its end
    bool suspended = false;
    bool colours = false;
    // The terminal can change the cursor's shape (block or underline).
    const char* cursorShapeSequence = nullptr;
    const char* cursorShapeReset = nullptr;
    // The devices last seen, for suspend(), which is not given one.
    machine::Devices* lastDevices = nullptr;
    // Key codes curses gives for the Ctrl and keypad keys it does not name.
    static constexpr int extraKeyCount = 64;
    struct ExtraKey {
        int code;
        machine::HostKey key;
    };
    ExtraKey extraKeys[extraKeyCount] = {};
    int extraKeysKnown = 0;
    void defineExtraKeys();
    // The host key for a key code curses gives; false for none.
    bool namedKey(int code, machine::HostKey& key) const;
    void addExtraKey(const char* sequence, machine::HostKey key, int& fallbackCode);
    // What came with an ESC that curses did not take as a key.
    void afterEscape(machine::Keyboard& keyboard);
};

}  // namespace frontend
