// The user's real terminal. Layout, top to bottom:
//
//   rows 0-24   the active screen model (BIOS screen or terminal-type screen)
//   2 rows      the soft-key labels, on the terminal-type screen while shown
//   1 row       status: a note when clipped, loop, loop address, key hints
//   1 row       the keys that differ from their marking, when there is room
//
// A smaller terminal shows what fits of the screen and keeps the status line
// at its bottom. Both screens are drawn through their display view: Unicode
// characters, the PC's colours (white or grey on black is the terminal's
// own colours), bright, blink, inverse, underline and dim.
#include "frontend/curses_frontend.h"

#define NCURSES_NOMACROS
// Both defines have to come before the include. This one makes the header declare the
// wide-character calls used below (get_wch, setcchar, mvadd_wch); the other keeps short names such
// as move and erase as functions, so that they cannot rewrite the same names elsewhere.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "frontend/terminal_type.h"
#include "machine/code_page.h"
#include "machine/devices.h"

namespace frontend {

namespace {

constexpr int labelWidth = 10;  // a label line and a gap
// Foreground and background each take one of these, which makes 64 combinations. Brightness is no
// colour of its own here but the bold attribute.
constexpr short pcColourCount = 8;

// How long curses waits after an ESC byte for the rest of a key sequence. A larger value delays
// the Esc key itself; a smaller one risks splitting the sequences of a slow connection.
constexpr int escapeDelay_ms = 25;

// PC colour numbers to curses colours.
constexpr short cursesColour[pcColourCount] = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

// Pair 0 belongs to curses and means the terminal's own colours, so the numbers start at 1. Red on
// blue (4, 1) is 1 + 4 * 8 + 1 = 34, and the last one, white on white, is 64.
short pairOf(int foreground, int background) {
    return static_cast<short>(1 + foreground * pcColourCount + background);
}

// How a cell looks, in curses attributes and a colour pair. White on black is
// the terminal's own colours, black on white its reverse.
void cursesLook(const machine::CellLook& look, bool colours, attr_t& attributes, short& pair) {
    using machine::CellLook;
    // The attributes are gathered before the colours are looked at, so that the early return for
    // white on black still keeps bold, blink or underline.
    attributes = A_NORMAL;
    pair = 0;
    if (look.bright) {
        attributes |= A_BOLD;
    }
    if (look.blink) {
        attributes |= A_BLINK;
    }
    if (look.inverse) {
        attributes |= A_REVERSE;
    }
    if (look.underline) {
        attributes |= A_UNDERLINE;
    }
    if (look.dim) {
        attributes |= A_DIM;
    }
    if (look.background == CellLook::black && look.foreground == CellLook::white) {
        return;
    }
    if (look.background == CellLook::white && look.foreground == CellLook::black) {
        attributes |= A_REVERSE;
    } else if (colours) {
        pair = pairOf(look.foreground, look.background);
    } else if (look.background != CellLook::black) {
        // Without colour pairs, a cell on any other background is reversed, so that a highlighted
        // area still stands out; its foreground colour is lost.
        attributes |= A_REVERSE;
    }
}

// setcchar() wants a terminated wide string, hence the array of two. The cell only goes into
// curses' own picture of the screen and reaches the terminal at the next refresh().
void putCell(int row, int column, wchar_t character, attr_t attributes, short pair) {
    const wchar_t text[2] = {character, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

// tigetstr() answers in two ways when there is nothing to use: null for a capability the terminal
// lacks and the pointer value -1 for a name that is no string capability. Both must be ruled out
// before the string is read.
bool usable(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1) &&
           capability[0] != '\0';
}

// The terminal libraries set some things up on first use: the character
// conversion of the locale at the first key, and each parameterised
// capability at its first drawing. Done at start-up, so that nothing is
// allocated later.
void warmUp() {
    wchar_t character = 0;
    std::mbtowc(&character, "a", 1);
    static const char* const parameterised[] = {
        "cup", "hpa", "vpa", "cuf", "cub", "cuu", "cud",   "indn",  "rin",  "ich",  "dch",
        "il",  "dl",  "ech", "rep", "csr", "sgr", "setaf", "setab", "setf", "setb", "Ss",
    };
    for (const char* name : parameterised) {
        const char* capability = tigetstr(name);
        if (usable(capability)) {
            // The result is dropped, since only the first-use work inside the library matters.
            // Nine zeros are enough for each name above: sgr takes nine parameters, the others
            // fewer.
            tiparm(capability, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        }
    }
}

// Worked out on each call, because curses changes COLS when the terminal is resized.
int shownColumns() {
    return COLS < machine::DisplayView::columns ? COLS : machine::DisplayView::columns;
}

// One row of the screen as text, trailing blanks dropped.
void printRow(const machine::DisplayView& view, int row) {
    wchar_t text[machine::DisplayView::columns];
    // Ends up one past the last character that is neither a space nor a no-break space: text in
    // columns 0 and 1 gives 2, and a blank row gives 0 and prints just the line end.
    int length = 0;
    for (int column = 0; column < machine::DisplayView::columns; ++column) {
        text[column] = static_cast<wchar_t>(view.displayCell(row, column).character);
        if (text[column] != L' ' && text[column] != L'\u00A0') {
            length = column + 1;
        }
    }
    std::mbstate_t state{};
    for (int column = 0; column < length; ++column) {
        char bytes[MB_LEN_MAX];
        const std::size_t size = std::wcrtomb(bytes, text[column], &state);
        // The locale cannot express this character. The conversion state is undefined after such a
        // failure, so it is reset before the next character is tried.
        if (size == static_cast<std::size_t>(-1)) {
            std::fputc('?', stdout);
            state = std::mbstate_t{};
        } else {
            std::fwrite(bytes, 1, size, stdout);
        }
    }
    std::fputc('\n', stdout);
}

// Looks at characters only, so a row of coloured or reversed spaces is blank too. leave() uses it
// to drop the empty rows at the bottom of the screen.
bool rowBlank(const machine::DisplayView& view, int row) {
    for (int column = 0; column < machine::DisplayView::columns; ++column) {
        if (view.displayCell(row, column).character != U' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

// The shape depends on whether a keyboard read is waiting as well as on the display, so it can
// change while the screen's text stays the same. That is why outdated() and present() ask for it
// every time.
ShownCursor shownCursor(machine::Devices& devices) {
    return devices.display().cursorShape(devices.keyboard.readWaiting());
}

// Splits a shape into a visibility for curs_set() and a style number for the terminal's Ss
// capability, where -1 means no style to send. A bar gives {1, 5} on a terminal with shapes and
// {1, -1} on one without.
CursorControl cursorControl(ShownCursor shown, bool shapes) {
    // Blinking, as the PC shows its cursor.
    constexpr int blinkingBlock = 1;
    constexpr int blinkingUnderline = 3;
    constexpr int blinkingBar = 5;
    constexpr int normal = 1;
    constexpr int veryVisible = 2;
    switch (shown) {
        case ShownCursor::hidden:
            break;
        case ShownCursor::block:
            // Without shapes, the one other look a terminal offers.
            return shapes ? CursorControl{normal, blinkingBlock} : CursorControl{veryVisible, -1};
        case ShownCursor::bar:
            return CursorControl{normal, shapes ? blinkingBar : -1};
        case ShownCursor::underline:
            return CursorControl{normal, shapes ? blinkingUnderline : -1};
    }
    // Reached for a hidden cursor, and for a value outside the enumeration.
    return CursorControl{0, -1};
}

CursesFrontend::CursesFrontend() {
    // Only the character type: numbers are formatted the same everywhere.
    std::setlocale(LC_CTYPE, "");
    // newterm() returns null on failure where initscr() would end the process, so the caller gets
    // an exception it can report. The type is checked first, and a failure of either leads to the
    // same two messages.
    if (!terminalTypeKnown() || newterm(nullptr, stdout, stdin) == nullptr) {
        const char* type = std::getenv("TERM");
        char text[256];
        if (type == nullptr || type[0] == '\0') {
            std::snprintf(text, sizeof text,
                          "TERM is not set, so the terminal cannot be used; set TERM to its "
                          "type (for example TERM=xterm), or run with --headless");
        } else {
            // The precision of 64 bounds a long TERM value, so that the advice after it still fits
            // in the buffer.
            std::snprintf(text, sizeof text,
                          "the terminal type TERM=%.64s is unknown here; set TERM to a type "
                          "the host knows (for example TERM=xterm), or run with --headless",
                          type);
        }
        throw TerminalUnusable(text);
    }
    // From here the terminal has to be given back, by finish() or by the destructor.
    active = true;
    // Raw mode delivers Ctrl-C, Ctrl-Z and Ctrl-S as plain input instead of signals or flow
    // control. Further down, nonl() keeps Enter as 0x0D, keypad() turns key sequences into codes,
    // and nodelay() makes get_wch() return ERR when nothing is waiting, which is what ends the
    // reading loops.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(escapeDelay_ms);
    if (has_colors()) {
        start_color();
        // Makes pair 0 the terminal's default colours, on which cursesLook() relies for white on
        // black.
        use_default_colors();
        // The pairs in use run from 1 to 64, so the terminal must offer at least 65 counting pair
        // 0. With exactly 64, colours stays false and cursesLook() falls back to reverse video.
        colours = COLOR_PAIRS > pcColourCount * pcColourCount;
        for (short foreground = 0; colours && foreground < pcColourCount; ++foreground) {
            for (short background = 0; background < pcColourCount; ++background) {
                init_pair(pairOf(foreground, background), cursesColour[foreground],
                          cursesColour[background]);
            }
        }
    }
    // Ss sets a cursor shape and Se puts the terminal's own back. They can be asked for only once
    // newterm() has loaded the terminal's description. A null cursorShapeSequence afterwards means
    // that the shape cannot be changed.
    const char* shape = tigetstr("Ss");
    const char* reset = tigetstr("Se");
    if (usable(shape)) {
        cursorShapeSequence = shape;
        cursorShapeReset = usable(reset) ? reset : nullptr;
    }
    defineExtraKeys();
    warmUp();
}

CursesFrontend::~CursesFrontend() {
    // After finish() there is nothing left to do. Otherwise, as when an exception unwinds the
    // program, the terminal is restored without printing the last screen.
    if (active) {
        curs_set(1);
        setCursorShape(-1);
        endwin();
        active = false;
    }
}

// Ties a byte sequence to a host key. Unusable sequences and those past the table's capacity are
// skipped silently, so a key may go unrecognised but start-up does not fail.
void CursesFrontend::addExtraKey(const char* sequence, machine::HostKey key, int& fallbackCode) {
    if (!usable(sequence) || extraKeysKnown == extraKeyCount) {
        return;
    }
    // A positive result is the code curses already gives this sequence, which is then reused.
    // Otherwise the sequence is registered under the next fallback code, and that number is used
    // up only when the registration succeeds.
    int code = key_defined(sequence);
    if (code <= 0) {
        if (define_key(sequence, fallbackCode) != OK) {
            return;
        }
        code = fallbackCode++;
    }
    extraKeys[extraKeysKnown++] = ExtraKey{code, key};
}

void CursesFrontend::defineExtraKeys() {
    // The terminal's own names first, then what xterm-like terminals send.
    // The keypad is in application mode while curses runs; its keys are
    // known by those sequences even where the terminal type does not name
    // them (screen, tmux).
    struct Known {
        const char* capability;
        const char* xtermSequence;
        machine::HostKey key;
    };
    using machine::HostKey;
    static constexpr Known known[] = {
        {"kLFT5", "\x1b[1;5D", {HostKey::ctrlLeft, 0}},
        {"kRIT5", "\x1b[1;5C", {HostKey::ctrlRight, 0}},
        {"kHOM5", "\x1b[1;5H", {HostKey::ctrlHome, 0}},
        {"kEND5", "\x1b[1;5F", {HostKey::ctrlEnd, 0}},
        {"kpZRO", "\x1bOp", {HostKey::keypad, '0'}},
        {"kc1", "\x1bOq", {HostKey::keypad, '1'}},
        {"kc2", "\x1bOr", {HostKey::keypad, '2'}},
        {"kc3", "\x1bOs", {HostKey::keypad, '3'}},
        {"kb1", "\x1bOt", {HostKey::keypad, '4'}},
        {"kb2", "\x1bOu", {HostKey::keypad, '5'}},
        {"kp5", "\x1bOE", {HostKey::keypad, '5'}},
        {"kb3", "\x1bOv", {HostKey::keypad, '6'}},
        {"ka1", "\x1bOw", {HostKey::keypad, '7'}},
        {"ka2", "\x1bOx", {HostKey::keypad, '8'}},
        {"ka3", "\x1bOy", {HostKey::keypad, '9'}},
        {"kpDOT", "\x1bOn", {HostKey::keypad, '.'}},
        {"kpADD", "\x1bOk", {HostKey::keypad, '+'}},
        {"kpSUB", "\x1bOm", {HostKey::keypad, '-'}},
        {"kpMUL", "\x1bOj", {HostKey::keypad, '*'}},
        {"kpDIV", "\x1bOo", {HostKey::keypad, '/'}},
        {"kpCMA", "\x1bOl", {HostKey::keypad, ','}},
        {"kpEQL", "\x1bOX", {HostKey::keypad, '='}},
        {"kent", "\x1bOM", {HostKey::keypad, 0x0D}},
    };
    // Starting above KEY_MAX keeps these codes apart from the KEY_ constants that namedKey()
    // compares first.
    int fallbackCode = KEY_MAX + 1;
    for (const Known& key : known) {
        // Each row may fill two slots, up to 46 for these 23 rows. If both sequences are equal,
        // the second call finds the code of the first and stores a repeat, which does no harm
        // because both lead to the same key.
        addExtraKey(tigetstr(key.capability), key.key, fallbackCode);
        addExtraKey(key.xtermSequence, key.key, fallbackCode);
    }
}

// Searches the fixed names, then the function keys, then the extra keys, and leaves `key`
// untouched when it returns false.
bool CursesFrontend::namedKey(int code, machine::HostKey& key) const {
    struct Named {
        int code;
        machine::HostKey key;
    };
    // Backspace and Enter become the ordinary characters 0x08 and 0x0D, so they act the same
    // whether curses reports a code or the bare byte arrives.
    const Named named[] = {
        {KEY_UP, {machine::HostKey::up, 0}},
        {KEY_DOWN, {machine::HostKey::down, 0}},
        {KEY_LEFT, {machine::HostKey::left, 0}},
        {KEY_RIGHT, {machine::HostKey::right, 0}},
        {KEY_HOME, {machine::HostKey::home, 0}},
        {KEY_SHOME, {machine::HostKey::shiftHome, 0}},
        {KEY_END, {machine::HostKey::end, 0}},
        {KEY_PPAGE, {machine::HostKey::pageUp, 0}},
        {KEY_NPAGE, {machine::HostKey::pageDown, 0}},
        {KEY_IC, {machine::HostKey::insert, 0}},
        {KEY_DC, {machine::HostKey::del, 0}},
        {KEY_BTAB, {machine::HostKey::shiftTab, 0}},
        {KEY_BACKSPACE, {machine::HostKey::character, 0x08}},
        {KEY_ENTER, {machine::HostKey::character, 0x0D}},
    };
    for (const Named& entry : named) {
        if (entry.code == code) {
            key = entry.key;
            return true;
        }
    }
    constexpr int functionKeys = 10;
    if (code >= KEY_F(1) && code <= KEY_F(functionKeys)) {
        // Relies on f1 to f10 being consecutive in HostKey::Kind: F3 gives f1 + 2.
        key = machine::HostKey{
            static_cast<machine::HostKey::Kind>(machine::HostKey::f1 + code - KEY_F(1)), 0};
        return true;
    }
    // Comes last, so a sequence that curses already ties to a code in the table above keeps that
    // meaning: a keypad Enter reported as KEY_ENTER is a plain 0x0D, not a keypad key.
    for (int i = 0; i < extraKeysKnown; ++i) {
        if (extraKeys[i].code == code) {
            key = extraKeys[i].key;
            return true;
        }
    }
    return false;
}

void CursesFrontend::afterEscape(machine::Keyboard& keyboard) {
    // curses waited for the rest of a key and found none it knows. Bytes that
    // came with the ESC are Alt and a key (ESC x), or a key sequence of this
    // terminal that nobody named (ESC [ ... final, ESC O x); neither types
    // ESC and the bytes after it.
    constexpr wint_t escape = 0x1B;
    constexpr wint_t controlSequence = '[';
    constexpr wint_t singleShift = 'O';
    // Goes round again only after a doubled Esc. For ESC ESC x, the first round presses Esc and
    // the second presses Alt with x.
    for (;;) {
        wint_t next = 0;
        const int result = get_wch(&next);
        // Nothing followed, so it was the Esc key itself.
        if (result == ERR) {
            keyboard.press(machine::HostKey{machine::HostKey::character, escape});
            return;
        }
        if (result != KEY_CODE_YES && next == escape) {
            // Esc twice: the first is Esc alone, the second starts afresh.
            keyboard.press(machine::HostKey{machine::HostKey::character, escape});
            continue;
        }
        if (result == KEY_CODE_YES) {
            // Esc alone, then a key of its own.
            keyboard.press(machine::HostKey{machine::HostKey::character, escape});
            machine::HostKey key;
            // A code without a host key, such as a resize, still leaves the Esc pressed before it.
            if (namedKey(static_cast<int>(next), key)) {
                keyboard.press(key);
            }
            if (next == KEY_RESIZE) {
                drawn.valid = false;
            }
            return;
        }
        if (next == controlSequence) {
            constexpr wint_t firstFinal = 0x40;
            constexpr wint_t lastFinal = 0x7E;
            wint_t byte = 0;
            int got = OK;
            // Swallows parameters up to the final byte: in ESC [ 1 5 ~ the digits 0x31 and 0x35
            // are passed over and 0x7E ends it. A sequence cut short ends at ERR, so the loop
            // cannot hang. Alt with [ looks the same and is swallowed too.
            do {
                got = get_wch(&byte);
            } while (got == OK && (byte < firstFinal || byte > lastFinal));
            return;
        }
        if (next == singleShift) {
            // Exactly one byte belongs to this form. It is read and dropped, and when none is
            // there the result does not matter.
            wint_t byte = 0;
            get_wch(&byte);
            return;
        }
        // An Alt key carries one byte, so a character above 0xFF is dropped together with its ESC.
        if (next <= 0xFF) {
            keyboard.press(
                machine::HostKey{machine::HostKey::alt, static_cast<std::uint8_t>(next)});
        }
        return;
    }
}

void CursesFrontend::pollInput(machine::Devices& devices) {
    // Kept even when nothing is read, because suspend() gets no devices of its own and needs them
    // to print the screen.
    lastDevices = &devices;
    if (!active || suspended) {
        return;
    }
    machine::Keyboard& keyboard = devices.keyboard;
    const bool biosKeys = keyboard.currentMode() == machine::Keyboard::Mode::bios;
    // Once the keyboard is full, further input stays unread for a later call instead of being
    // lost.
    while (keyboard.room() > 0) {
        wint_t input = 0;
        const int result = get_wch(&input);
        if (result == ERR) {
            return;
        }
        if (result == KEY_CODE_YES) {
            const int code = static_cast<int>(input);
            machine::HostKey key;
            if (namedKey(code, key)) {
                keyboard.press(key);
            }
            // curses has already updated LINES and COLS by the time it reports this. Marking the
            // drawing invalid makes the next present() lay everything out anew.
            if (code == KEY_RESIZE) {
                drawn.valid = false;
            }
            continue;
        }
        constexpr wint_t escape = 0x1B;
        if (input == escape) {
            afterEscape(keyboard);
            continue;
        }
        // Most terminals send DEL for the backspace key; the PC sends BS.
        constexpr wint_t deleteCharacter = 0x7F;
        // In BIOS mode a character goes through the code page; otherwise it must fit in a byte as
        // it stands. There é (0xE9) passes unchanged, while the euro sign (0x20AC) gives -1 and is
        // dropped.
        int byte = input == deleteCharacter ? 0x08
                   : biosKeys               ? machine::toCodePage(static_cast<char32_t>(input))
                   : input <= 0xFF          ? static_cast<int>(input)
                                            : -1;
        if (byte >= 0) {
            keyboard.press(
                machine::HostKey{machine::HostKey::character, static_cast<std::uint8_t>(byte)});
        }
    }
}

// Gives -1 in the same states in which pollInput() reads nothing.
int CursesFrontend::inputHandle() const {
    return active && !suspended ? STDIN_FILENO : -1;
}

// Only the bell acts at once. Text needs nothing here, since present() draws it from the display
// view.
void CursesFrontend::consoleOutput(std::uint8_t byte, machine::ShownAs) {
    constexpr std::uint8_t bell = 0x07;
    if (byte == bell && active && !suspended) {
        beep();
    }
}

void CursesFrontend::composeStatus(const char* loopStatus, int neededRows, char* text,
                                   int size) const {
    // The note comes first, so that a narrow terminal shows it too.
    char clipped[96] = "";
    // neededRows counts the screen, the labels while shown and the status line, but not the key
    // legend, which is optional. Without labels that is 25 + 1 = 26, so a terminal of 24 lines
    // gets the note.
    if (LINES < neededRows || COLS < machine::DisplayView::columns) {
        std::snprintf(clipped, sizeof clipped, " terminal %dx%d clipped, needs %dx%d |", COLS,
                      LINES, machine::DisplayView::columns, neededRows);
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s %s | F4 help  F8 exit", clipped,
                  loopStatus);
}

// Goes through every visible cell each time. That costs little output, because curses compares the
// result with what the terminal shows and sends only the differences.
void CursesFrontend::drawScreen(const machine::DisplayView& view, int shownRows) {
    const int columns = shownColumns();
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const machine::DisplayCell cell = view.displayCell(row, column);
            attr_t attributes = A_NORMAL;
            short pair = 0;
            cursesLook(cell.look, colours, attributes, pair);
            putCell(row, column, static_cast<wchar_t>(cell.character), attributes, pair);
        }
    }
}

void CursesFrontend::drawLabels(const machine::DisplayView& view, int top, int shownRows) {
    using machine::DisplayView;
    // Cleared first, as the loop below writes only the label characters and leaves the gaps
    // between them alone.
    for (int row = 0; row < shownRows; ++row) {
        move(top + row, 0);
        clrtoeol();
    }
    for (int key = 0; key < DisplayView::labelCount; ++key) {
        for (int row = 0; row < shownRows; ++row) {
            char32_t line[DisplayView::labelLineLength];
            view.labelText(key, row, line);
            for (int i = 0; i < DisplayView::labelLineLength; ++i) {
                // With a width of 10, character 2 of key 3 lands in column 32. On a narrow
                // terminal a label may be cut in the middle.
                const int column = key * labelWidth + i;
                if (column < COLS) {
                    putCell(top + row, column, static_cast<wchar_t>(line[i]), A_REVERSE, 0);
                }
            }
        }
    }
}

void CursesFrontend::drawStatus(const char* status, int row) {
    move(row, 0);
    clrtoeol();
    attr_set(A_REVERSE, 0, nullptr);
    // The text is padded with blanks to the full width so that the reversed bar spans the line,
    // and a longer text is cut at the last column.
    const int length = static_cast<int>(std::strlen(status));
    for (int column = 0; column < COLS; ++column) {
        const char character = column < length ? status[column] : ' ';
        // Converted through unsigned char, because a negative char would spill into the attribute
        // bits of the chtype.
        mvaddch(row, column, static_cast<chtype>(static_cast<unsigned char>(character)));
    }
    attr_set(A_NORMAL, 0, nullptr);
}

void CursesFrontend::drawLegend(machine::Devices& devices, int row) {
    move(row, 0);
    clrtoeol();
    // The limit keeps the text, which starts in column 1, from wrapping. On a terminal one column
    // wide it must be 0, since -1 would mean the whole string.
    mvaddnstr(row, 1, devices.keyboard.legend(), COLS > 1 ? COLS - 1 : 0);
}

// Sends the sequence straight to the terminal, outside curses' picture of the screen. A negative
// shape asks for the terminal's own cursor back. Without the Ss capability nothing is sent at all.
void CursesFrontend::setCursorShape(int shape) {
    if (cursorShapeSequence == nullptr) {
        return;
    }
    if (shape < 0) {
        if (cursorShapeReset != nullptr) {
            putp(cursorShapeReset);
        }
    } else {
        const int style = cursorControl(static_cast<ShownCursor>(shape), true).style;
        // A hidden cursor has no style, so the shape last sent stays in force.
        if (style >= 0) {
            putp(tiparm(cursorShapeSequence, style));
        }
    }
    // putp() writes through stdio, so without this the sequence could wait in the buffer until
    // some later output.
    std::fflush(stdout);
}

void CursesFrontend::placeCursor(int row, int column, int shownRows, int shape) {
    // A cursor beyond the clipped area is hidden rather than shown at a wrong place.
    const bool onView = row < shownRows && column < shownColumns();
    const ShownCursor shown = onView ? static_cast<ShownCursor>(shape) : ShownCursor::hidden;
    const int visibility = cursorControl(shown, cursorShapeSequence != nullptr).visibility;
    // From hidden to very visible this calls curs_set(1) and then curs_set(2); to normal or to
    // hidden a single call is enough.
    if (visibility != drawn.cursorVisibility) {
        // Only "normal" undoes "hidden" on every terminal type; "very
        // visible" alone leaves a hidden cursor hidden on many.
        if (visibility != 0) {
            curs_set(1);
        }
        if (visibility != 1) {
            curs_set(visibility);
        }
        drawn.cursorVisibility = visibility;
    }
    if (onView) {
        // Has to follow all drawing, which moves the curses cursor, and precede refresh(), which
        // leaves the real cursor at this spot.
        move(row, column);
    }
}

// Tells whether present() would have something to do, by comparing the same values that present()
// stores in `drawn`. A new value that affects the drawing must be added in both places, or its
// change would go unseen.
bool CursesFrontend::outdated(machine::Devices& devices, const char* loopStatus) {
    if (!active || suspended) {
        return false;
    }
    const machine::DisplayView& view = devices.display();
    return !drawn.valid || view.changedSinceTaken() || drawn.view != &view ||
           drawn.lines != LINES || drawn.columns != COLS || drawn.cursorRow != view.cursorRow() ||
           drawn.cursorColumn != view.cursorColumn() ||
           drawn.cursorShape != static_cast<int>(shownCursor(devices)) ||
           std::strcmp(drawn.loopStatus, loopStatus) != 0;
}

void CursesFrontend::present(machine::Devices& devices, const char* loopStatus) {
    lastDevices = &devices;
    if (!active || suspended) {
        return;
    }
    // The loop status is kept as given, for outdated(). drawn.status holds the composed line with
    // the note and the key hints.
    std::snprintf(drawn.loopStatus, statusSize, "%s", loopStatus);
    machine::DisplayView& view = devices.display();
    // Taken before the layout is looked at, so that a redraw forced by the layout also uses up the
    // change mark.
    const bool modelChanged = view.takeChanged();
    const int wantedLabelRows = view.labelsShown() ? machine::DisplayView::labelLines : 0;
    const int neededRows = machine::DisplayView::rows + wantedLabelRows + 1;
    // One line is always held back for the status. With 24 lines, 23 rows of the screen are shown,
    // no labels, and the status is in row 23. With 30 lines and two label rows, the screen takes
    // 25, the status row is 27 and the legend goes in row 28.
    const int shownRows = std::clamp(LINES - 1, 0, machine::DisplayView::rows);
    const int shownLabelRows = std::min(wantedLabelRows, LINES - 1 - shownRows);
    const int statusRow = shownRows + shownLabelRows;
    char status[statusSize];
    composeStatus(loopStatus, neededRows, status, statusSize);

    const bool layoutChanged =
        !drawn.valid || drawn.view != &view || drawn.lines != LINES || drawn.columns != COLS;
    bool anything = false;
    if (layoutChanged) {
        // Wipes what the previous layout left in places that the new one does not draw.
        erase();
    }
    if (layoutChanged || modelChanged) {
        drawScreen(view, shownRows);
        if (shownLabelRows > 0) {
            drawLabels(view, shownRows, shownLabelRows);
        }
        if (statusRow + 1 < LINES) {
            drawLegend(devices, statusRow + 1);
        }
        anything = true;
    }
    // The composed text is compared, so a changed note causes a redraw even when the loop status
    // is the same.
    if (layoutChanged || std::strcmp(status, drawn.status) != 0) {
        drawStatus(status, statusRow);
        std::snprintf(drawn.status, statusSize, "%s", status);
        anything = true;
    }
    const int row = view.cursorRow();
    const int column = view.cursorColumn();
    const int shape = static_cast<int>(shownCursor(devices));
    // Drawing moves the curses cursor, so it is placed again after any of it. When nothing
    // changed, not even refresh() is called.
    if (anything || row != drawn.cursorRow || column != drawn.cursorColumn ||
        shape != drawn.cursorShape) {
        placeCursor(row, column, shownRows, shape);
        refresh();
        if (shape != drawn.cursorShape) {
            // Follows refresh(), so that the directly written sequence does not overtake output
            // that curses still holds.
            setCursorShape(shape);
        }
    }
    // Recorded last, because the comparisons above need the values of the previous call.
    drawn.valid = true;
    drawn.view = &view;
    drawn.lines = LINES;
    drawn.columns = COLS;
    drawn.cursorRow = row;
    drawn.cursorColumn = column;
    drawn.cursorShape = shape;
}

void CursesFrontend::leave(machine::Devices* devices) {
    // A blank curses screen first: where the terminal has no alternate
    // screen, the text printed below replaces it instead of repeating it.
    erase();
    refresh();
    curs_set(1);
    setCursorShape(-1);
    // Puts the ordinary terminal modes back before the text is printed, so that each line end also
    // returns to the first column.
    endwin();
    // No call has supplied the devices yet, so there is no screen to print.
    if (devices == nullptr) {
        return;
    }
    const machine::DisplayView& view = devices->display();
    // Ends at the last row with text. On a blank screen it reaches -1 and nothing is printed.
    int last = machine::DisplayView::rows - 1;
    while (last >= 0 && rowBlank(view, last)) {
        --last;
    }
    for (int row = 0; row <= last; ++row) {
        printRow(view, row);
    }
    std::fflush(stdout);
}

void CursesFrontend::suspend() {
    if (!active || suspended) {
        return;
    }
    // Saves the terminal modes curses uses, for reset_prog_mode() in resume(). It must come before
    // leave(), whose endwin() changes them.
    def_prog_mode();
    leave(lastDevices);
    suspended = true;
}

void CursesFrontend::resume(machine::Devices& devices, const char* loopStatus) {
    if (!active || !suspended) {
        return;
    }
    // Cleared first, since present() below returns at once while it is set.
    suspended = false;
    reset_prog_mode();
    // Other output may have covered the screen meanwhile, so curses must not trust its record of
    // it: the next refresh() clears and repaints everything.
    clearok(curscr, TRUE);
    // Forgets the old drawing before present() compares with it, the cursor's state included,
    // which leave() changed.
    drawn = Drawn{};
    present(devices, loopStatus);
}

void CursesFrontend::finish(machine::Devices& devices) {
    if (!active) {
        return;
    }
    // A suspended frontend has already left the terminal and printed its screen, so doing it again
    // would repeat the text.
    if (!suspended) {
        leave(&devices);
    }
    // Makes later calls return early and leaves the destructor nothing to do.
    active = false;
}

}  // namespace frontend
