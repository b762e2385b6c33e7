// The user's real terminal. Layout, top to bottom:
//
//   rows 0-24   the active screen model (BIOS screen or terminal-type screen)
//   2 rows      the soft-key labels, on the terminal-type screen while shown
//   1 row       status: a note when clipped, loop, loop address, key hints
//   1 row       the keys that differ from their marking, when there is room
//
// A smaller terminal shows what fits of the screen and keeps the status line
// at its bottom. BIOS attributes: bits 0-2 foreground, 3 bright, 4-6
// background, 7 blink; white (or grey) on black is the terminal's own
// colours. The screen's bytes are the PC's code page, shown as Unicode.
#include "machine/curses_frontend.h"

#define NCURSES_NOMACROS
// Must stand before the curses header, which reads it to declare the wide-character calls used
// below: get_wch, setcchar and mvadd_wch.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "handheld/controller.h"
#include "machine/machine.h"

namespace machine {

namespace {

constexpr int labelRows = 2;
constexpr int labelWidth = 10;  // a label line and a gap
constexpr short pcColourCount = 8;

// Plain integers, so that -1 can stand beside the shapes: in Drawn it means no shape was sent yet,
// and in setCursorShape() it asks for the terminal's own shape.
constexpr int cursorHidden = static_cast<int>(ShownCursor::hidden);
constexpr int cursorUnderline = static_cast<int>(ShownCursor::underline);
constexpr int cursorBlock = static_cast<int>(ShownCursor::block);
constexpr int cursorBar = static_cast<int>(ShownCursor::bar);
// The BIOS cursor is off when its start line has this bit.
constexpr int biosCursorOff = 0x20;

// How long curses waits after an ESC byte for the rest of a key sequence. A longer wait makes a
// lone Esc sluggish; a shorter one may split a sequence that arrives slowly.
constexpr int escapeDelay_ms = 25;

// The PC's code page: 0x00-0x1F and 0x7F-0xFF as the screen shows them.
constexpr char16_t codePageLow[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t codePageHigh[] =
    u"⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥"
    u"╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// The extra one is the literal's closing zero. A glyph lost or doubled in an edit would shift all
// glyphs after it, and these checks stop the build instead.
static_assert(sizeof codePageLow / sizeof codePageLow[0] == 0x20 + 1);
static_assert(sizeof codePageHigh / sizeof codePageHigh[0] == 0x81 + 1);

wchar_t fromCodePage(std::uint8_t byte) {
    if (byte < 0x20) {
        return static_cast<wchar_t>(codePageLow[byte]);
    }
    if (byte >= 0x7F) {
        // The upper table starts at 0x7F, so 0x80 reads index 1, the Ç.
        return static_cast<wchar_t>(codePageHigh[byte - 0x7F]);
    }
    return static_cast<wchar_t>(byte);
}

// A typed character as a byte of the PC's code page, or -1.
int toCodePage(wint_t character) {
    // Control codes and ASCII keep their value, so Enter stays 0x0D and Ctrl+A stays 0x01. The low
    // table's glyphs are not searched, because their bytes mean control keys when typed.
    if (character < 0x80) {
        return static_cast<int>(character);
    }
    // A linear search is enough for typed keys. For é it stops at index 3 of the table and returns
    // 0x82.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (static_cast<wint_t>(codePageHigh[byte - 0x7F]) == character) {
            return byte;
        }
    }
    return -1;
}

// The terminal-type screen shows ASCII and the upper half of Latin-1.
wchar_t fromTerminalSet(std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) {
        return static_cast<wchar_t>(byte);
    }
    if (byte >= 0xA0) {
        return static_cast<wchar_t>(byte);
    }
    // Control bytes and 0x7F-0x9F have no glyph in this set and show as a blank.
    return L' ';
}

// Terminal display enhancements, as the terminal-type screen stores them.
constexpr std::uint8_t enhanceBlink = 0x01;
constexpr std::uint8_t enhanceInverse = 0x02;
constexpr std::uint8_t enhanceUnderline = 0x04;
constexpr std::uint8_t enhanceHalfBright = 0x08;

// The bits are independent and add up: 0x05 gives blinking and underlined.
attr_t terminalAttributes(std::uint8_t enhancement) {
    attr_t attributes = A_NORMAL;
    if (enhancement & enhanceBlink) {
        attributes |= A_BLINK;
    }
    if (enhancement & enhanceInverse) {
        attributes |= A_REVERSE;
    }
    if (enhancement & enhanceUnderline) {
        attributes |= A_UNDERLINE;
    }
    if (enhancement & enhanceHalfBright) {
        attributes |= A_DIM;
    }
    return attributes;
}

// PC colour numbers to curses colours.
constexpr short cursesColour[pcColourCount] = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

short pairOf(int foreground, int background) {
    // Pair 0 is the terminal's own colours, so the 64 combinations take 1 to 64. Grey on blue is 1
    // + 7 * 8 + 1 = 58.
    return static_cast<short>(1 + foreground * pcColourCount + background);
}

// Splits a BIOS attribute into curses attributes and a colour pair. With colours, 0x1F gives bold
// and pair 58; without them it gives bold and reverse. Both outputs are always set, so the caller
// needs no defaults.
void biosAttributes(std::uint8_t attribute, bool colours, attr_t& attributes, short& pair) {
    constexpr int white = 7;
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    attributes = A_NORMAL;
    pair = 0;
    // Bright and blink are taken before the early return below, so that 0x0F, bright white on
    // black, still comes out bold.
    if (attribute & 0x08) {
        attributes |= A_BOLD;
    }
    if (attribute & 0x80) {
        attributes |= A_BLINK;
    }
    if (background == 0 && foreground == white) {
        return;
    }
    // Black on white, 0x70, is shown as the reverse of the terminal's own colours, which also
    // works where there is no colour.
    if (background == white && foreground == 0) {
        attributes |= A_REVERSE;
    } else if (colours) {
        // Without colours a coloured background still stands out as reverse, while a coloured
        // foreground on black looks like ordinary text.
        pair = pairOf(foreground, background);
    } else if (background != 0) {
        attributes |= A_REVERSE;
    }
}

void putCell(int row, int column, wchar_t character, attr_t attributes, short pair) {
    // setcchar() takes a string ended by a zero, not a single character.
    const wchar_t text[2] = {character, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

// tigetstr() has two failure values: null for a capability the terminal lacks and -1 for a name
// that is not a string capability. Neither may be read as text, so both are tested before the
// first byte.
bool usable(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1) &&
           capability[0] != '\0';
}

// COLS is read at each call, so the width follows a resized terminal.
int shownColumns() {
    return COLS < Screen::columns ? COLS : Screen::columns;
}

bool labelsWanted(Machine& machine) {
    return machine.terminalScreenActive() && machine.terminal().labelsShown();
}

// One row of the screen model as text, trailing blanks dropped.
void printRow(Machine& machine, int row) {
    wchar_t text[Screen::columns];
    int length = 0;
    for (int column = 0; column < Screen::columns; ++column) {
        text[column] = machine.terminalScreenActive()
                           ? fromTerminalSet(machine.terminal().cell(row, column).character)
                           : fromCodePage(machine.screen().cell(row, column).character);
        // Byte 0x00 of the BIOS screen shows as a space and 0xFF as a no-break space, so both
        // count as blank at the end of a row. Blanks between words stay, since the length runs to
        // the last visible character.
        if (text[column] != L' ' && text[column] != L'\u00A0') {
            length = column + 1;
        }
    }
    std::mbstate_t state{};
    for (int column = 0; column < length; ++column) {
        char bytes[MB_LEN_MAX];
        const std::size_t size = std::wcrtomb(bytes, text[column], &state);
        // The user's locale may have no encoding for a box or Greek character. A question mark
        // keeps the columns aligned, and the conversion state starts afresh because it is
        // undefined after a failure.
        if (size == static_cast<std::size_t>(-1)) {
            std::fputc('?', stdout);
            state = std::mbstate_t{};
        } else {
            std::fwrite(bytes, 1, size, stdout);
        }
    }
    std::fputc('\n', stdout);
}

// Tests the stored bytes, not the glyphs. Zero counts as blank because a BIOS cell holding it
// shows as a space.
bool rowBlank(Machine& machine, int row) {
    for (int column = 0; column < Screen::columns; ++column) {
        const std::uint8_t character = machine.terminalScreenActive()
                                           ? machine.terminal().cell(row, column).character
                                           : machine.screen().cell(row, column).character;
        if (character != ' ' && character != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Reduces either screen's cursor to one of four shapes. On the terminal-type screen an invisible
// cursor wins over the insert shape.
ShownCursor shownCursor(Machine& machine) {
    if (machine.terminalScreenActive()) {
        const Terminal& terminal = machine.terminal();
        return !terminal.cursorVisible()      ? ShownCursor::hidden
               : terminal.insertCursorShape() ? ShownCursor::bar
                                              : ShownCursor::block;
    }
    const int start = machine.screen().cursorStartLine();
    const int end = machine.screen().cursorEndLine();
    constexpr int blockLines = 3;
    return (start & biosCursorOff) != 0 || start > end ? ShownCursor::hidden
           : start == end                              ? ShownCursor::bar
           : end - start >= blockLines                 ? ShownCursor::block
                                                       : ShownCursor::underline;
}

// Leaves the object inactive when the terminal cannot be opened; the public methods then return
// without touching curses. The locale must be set before curses starts, because curses encodes
// wide characters by it.
CursesFrontend::CursesFrontend() {
    // Only the character type: numbers are formatted the same everywhere.
    std::setlocale(LC_CTYPE, "");
    // newterm() reports failure with null, where initscr() would end the whole program.
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        return;
    }
    active = true;
    // In raw mode Ctrl+C, Ctrl+Z and Ctrl+S arrive as bytes for the machine instead of signalling
    // or stopping this program.
    raw();
    noecho();
    // Without this, Enter would arrive as a line feed rather than the 0x0D a PC program expects.
    nonl();
    keypad(stdscr, TRUE);
    // get_wch() then returns ERR at once when no key waits, which is what ends the loop in
    // pollInput().
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(escapeDelay_ms);
    if (has_colors()) {
        start_color();
        use_default_colors();
        // Strictly more than 64, because pair 0 is not ours to define. A terminal with exactly 64
        // pairs is drawn without colours, by the reverse rule in biosAttributes().
        colours = COLOR_PAIRS > pcColourCount * pcColourCount;
        for (short foreground = 0; colours && foreground < pcColourCount; ++foreground) {
            for (short background = 0; background < pcColourCount; ++background) {
                init_pair(pairOf(foreground, background), cursesColour[foreground],
                          cursesColour[background]);
            }
        }
    }
    // The capabilities to set and to reset the cursor's style. They can be asked for only after
    // newterm() has loaded the terminal's description.
    const char* shape = tigetstr("Ss");
    const char* reset = tigetstr("Se");
    if (usable(shape)) {
        cursorShapeSequence = shape;
        // A terminal may offer the shape without a reset; the shape is still used then, and
        // nothing is sent to restore it.
        cursorShapeReset = usable(reset) ? reset : nullptr;
    }
    defineExtraKeys();
}

// Covers an exit that did not pass through finish(), which clears active. The terminal is
// restored, but the screen's text is not left on it.
CursesFrontend::~CursesFrontend() {
    if (active) {
        setCursorShape(-1);
        endwin();
        active = false;
    }
}

// Records the code curses will deliver for a key sequence. Unusable sequences and those beyond the
// table's room are dropped silently, so the key merely stays unknown.
void CursesFrontend::addExtraKey(const char* sequence, int kind, int fallbackCode) {
    if (!usable(sequence) || extraKeysKnown == extraKeyCount) {
        return;
    }
    int code = key_defined(sequence);
    // A sequence the terminal description already binds keeps its code; define_key() is needed
    // only for one that has none. When both sequences of a key are the same, the second call finds
    // the first one's code and adds a duplicate entry of the same kind.
    if (code <= 0) {
        if (define_key(sequence, fallbackCode) != OK) {
            return;
        }
        code = fallbackCode;
    }
    extraKeys[extraKeysKnown++] = ExtraKey{code, kind};
}

void CursesFrontend::defineExtraKeys() {
    // The terminal's own names first, then what xterm-like terminals send.
    struct Known {
        const char* capability;
        const char* xtermSequence;
        HostKey::Kind kind;
    };
    static constexpr Known known[] = {
        {"kLFT5", "\x1b[1;5D", HostKey::ctrlLeft},
        {"kRIT5", "\x1b[1;5C", HostKey::ctrlRight},
        {"kHOM5", "\x1b[1;5H", HostKey::ctrlHome},
        {"kEND5", "\x1b[1;5F", HostKey::ctrlEnd},
    };
    // Codes above KEY_MAX cannot equal a KEY_ constant. Each attempt uses up one, taken or not:
    // Ctrl+Left has KEY_MAX + 1 and + 2, Ctrl+Right + 3 and + 4.
    int fallbackCode = KEY_MAX + 1;
    for (const Known& key : known) {
        addExtraKey(tigetstr(key.capability), key.kind, fallbackCode++);
        addExtraKey(key.xtermSequence, key.kind, fallbackCode++);
    }
}

// Looks in the fixed table, then the function keys, then the extra keys, and takes the first
// match. The key is left untouched when there is none.
bool CursesFrontend::namedKey(int code, HostKey& key) const {
    struct Named {
        int code;
        HostKey key;
    };
    const Named named[] = {
        {KEY_UP, {HostKey::up, 0}},
        {KEY_DOWN, {HostKey::down, 0}},
        {KEY_LEFT, {HostKey::left, 0}},
        {KEY_RIGHT, {HostKey::right, 0}},
        {KEY_HOME, {HostKey::home, 0}},
        {KEY_SHOME, {HostKey::shiftHome, 0}},
        {KEY_END, {HostKey::end, 0}},
        {KEY_PPAGE, {HostKey::pageUp, 0}},
        {KEY_NPAGE, {HostKey::pageDown, 0}},
        {KEY_IC, {HostKey::insert, 0}},
        {KEY_DC, {HostKey::del, 0}},
        {KEY_BTAB, {HostKey::shiftTab, 0}},
        {KEY_BACKSPACE, {HostKey::character, 0x08}},
        {KEY_ENTER, {HostKey::character, 0x0D}},
    };
    for (const Named& entry : named) {
        if (entry.code == code) {
            key = entry.key;
            return true;
        }
    }
    constexpr int functionKeys = 10;
    if (code >= KEY_F(1) && code <= KEY_F(functionKeys)) {
        // Relies on f1 to f10 being consecutive in HostKey::Kind, as KEY_F() codes are: KEY_F(3)
        // becomes f1 + 2. Higher function keys fall through.
        key = HostKey{static_cast<HostKey::Kind>(HostKey::f1 + code - KEY_F(1)), 0};
        return true;
    }
    for (int i = 0; i < extraKeysKnown; ++i) {
        if (extraKeys[i].code == code) {
            key = HostKey{static_cast<HostKey::Kind>(extraKeys[i].kind), 0};
            return true;
        }
    }
    return false;
}

void CursesFrontend::pollInput(Machine& machine) {
    // Stored ahead of the early return, so suspend() knows the machine even if nothing was read or
    // drawn.
    lastMachine = &machine;
    if (!active || suspended) {
        return;
    }
    Keyboard& keyboard = machine.keyboard();
    const bool biosKeys = keyboard.currentMode() == Keyboard::Mode::bios;
    // Keys are taken only while the keyboard has room. The rest stay queued in curses or the
    // terminal and are read by a later call, so a long paste is not cut short here.
    while (keyboard.room() > 0) {
        wint_t input = 0;
        const int result = get_wch(&input);
        if (result == ERR) {
            return;
        }
        if (result == KEY_CODE_YES) {
            const int code = static_cast<int>(input);
            HostKey key;
            if (namedKey(code, key)) {
                keyboard.press(key);
            }
            // A resize arrives as a key code. Marking the drawing invalid makes the next present()
            // erase and redraw everything, even if the size ends up as it was.
            if (code == KEY_RESIZE) {
                drawn.valid = false;
            }
            continue;
        }
        // Most terminals send DEL for the backspace key; the PC sends BS.
        constexpr wint_t deleteCharacter = 0x7F;
        // The same key gives different bytes: é is 0x82 for the BIOS keyboard and its Latin-1
        // value 0xE9 otherwise. A character outside the set in use, such as €, gives -1 and is
        // dropped.
        int byte = input == deleteCharacter ? 0x08
                   : biosKeys               ? toCodePage(input)
                   : input <= 0xFF          ? static_cast<int>(input)
                                            : -1;
        if (byte >= 0) {
            keyboard.press(HostKey{HostKey::character, static_cast<std::uint8_t>(byte)});
        }
    }
}

int CursesFrontend::inputHandle() const {
    // While suspended, standard input belongs to whoever has the terminal, so no handle is
    // offered.
    return active && !suspended ? STDIN_FILENO : -1;
}

void CursesFrontend::consoleOutput(std::uint8_t byte) {
    constexpr std::uint8_t bell = 0x07;
    if (byte == bell && active && !suspended) {
        beep();
    }
}

// Builds the whole line anew at each call; present() compares it with the last one drawn. Parts
// that do not apply stay empty strings, and a text too long for the buffer is cut.
void CursesFrontend::composeStatus(Machine& machine, int neededRows, char* text, int size) const {
    char loop[statusSize] = "no card";
    if (LoopLink* link = machine.link()) {
        link->describe(loop, statusSize);
    }
    char address[32] = "";
    if (Chip* chip = machine.chip()) {
        constexpr int noAddress = 0x1F;
        // Reset is reported in place of any address.
        if (chip->inReset()) {
            std::snprintf(address, sizeof address, " | chip in reset");
        } else if (chip->loopAddress() == noAddress) {
            std::snprintf(address, sizeof address, " | no loop address");
        } else {
            std::snprintf(address, sizeof address, " | loop address %d", chip->loopAddress());
        }
    }
    // Only the simulated handheld tells whether it holds the PC in remote.
    const char* remote = "";
    if (const handheld::Controller* handheld = machine.simulatedHandheld()) {
        remote = handheld->holdsRemote() ? " | remote" : " | local";
    }
    // The note comes first, so that a narrow terminal shows it too.
    char clipped[96] = "";
    // The needed rows cover the screen, the labels and the status line: 26, or 28 with labels. The
    // legend is not counted, since it is shown only when a row is left over.
    if (LINES < neededRows || COLS < Screen::columns) {
        std::snprintf(clipped, sizeof clipped, " terminal %dx%d clipped, needs %dx%d |", COLS,
                      LINES, Screen::columns, neededRows);
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s %s%s%s | F4 help  F8 exit", clipped,
                  loop, address, remote);
}

// Writes into curses' own buffer only; nothing reaches the terminal before the refresh in
// present(). The caller has already limited the rows to what fits.
void CursesFrontend::drawScreen(Machine& machine, int shownRows) {
    const int columns = shownColumns();
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (machine.terminalScreenActive()) {
                const Terminal::Cell& cell = machine.terminal().cell(row, column);
                putCell(row, column, fromTerminalSet(cell.character),
                        terminalAttributes(cell.enhancement), 0);
            } else {
                const Screen::Cell& cell = machine.screen().cell(row, column);
                attr_t attributes = A_NORMAL;
                short pair = 0;
                biosAttributes(cell.attribute, colours, attributes, pair);
                putCell(row, column, fromCodePage(cell.character), attributes, pair);
            }
        }
    }
}

// Both rows are cleared first, because the loop writes only the label texts and not the gaps
// between them. Key 3 starts at column 30.
void CursesFrontend::drawLabels(Machine& machine, int top, int shownRows) {
    for (int row = 0; row < shownRows; ++row) {
        move(top + row, 0);
        clrtoeol();
    }
    for (int key = 0; key < Terminal::softKeyCount; ++key) {
        for (int row = 0; row < shownRows; ++row) {
            char line[Terminal::labelLineLength + 1];
            machine.terminal().labelLine(key, row, line);
            for (int i = 0; i < Terminal::labelLineLength; ++i) {
                const int column = key * labelWidth + i;
                // Tested for each character, so a narrow terminal cuts a label in the middle
                // instead of losing it.
                if (column < COLS) {
                    putCell(top + row, column, fromTerminalSet(static_cast<std::uint8_t>(line[i])),
                            A_REVERSE, 0);
                }
            }
        }
    }
}

void CursesFrontend::drawStatus(const char* status, int row) {
    move(row, 0);
    clrtoeol();
    attr_set(A_REVERSE, 0, nullptr);
    const int length = static_cast<int>(std::strlen(status));
    // Runs to the terminal's full width, padding with blanks, so that the reversed bar has no
    // ragged end.
    for (int column = 0; column < COLS; ++column) {
        const char character = column < length ? status[column] : ' ';
        // Through unsigned char, since a negative char would be sign-extended into the attribute
        // bits of chtype.
        mvaddch(row, column, static_cast<chtype>(static_cast<unsigned char>(character)));
    }
    // The attributes set above apply to later output too; the legend would otherwise be drawn
    // reversed next time.
    attr_set(A_NORMAL, 0, nullptr);
}

void CursesFrontend::drawLegend(Machine& machine, int row) {
    move(row, 0);
    clrtoeol();
    // One column is left free at the left, so at most COLS - 1 characters may follow.
    mvaddnstr(row, 1, machine.keyboard().legend(), COLS > 1 ? COLS - 1 : 0);
}

// Sends the sequence straight to the terminal, beside curses' own output. A negative shape
// restores the terminal's cursor; for a hidden one nothing is sent, because placeCursor() turns it
// off.
void CursesFrontend::setCursorShape(int shape) {
    if (cursorShapeSequence == nullptr) {
        return;
    }
    // Blinking, as the PC shows its cursor.
    constexpr int blinkingBlock = 1;
    constexpr int blinkingUnderline = 3;
    constexpr int blinkingBar = 5;
    if (shape < 0) {
        if (cursorShapeReset != nullptr) {
            putp(cursorShapeReset);
        }
    } else if (shape != cursorHidden) {
        putp(tiparm(cursorShapeSequence, shape == cursorBlock ? blinkingBlock
                                         : shape == cursorBar ? blinkingBar
                                                              : blinkingUnderline));
    }
    // putp() writes through stdout's buffer, and the cursor would otherwise change only at some
    // later flush.
    std::fflush(stdout);
}

// A cursor in the clipped part is hidden rather than shown at a wrong place. The block asks for
// curses' strongest cursor, 2, so it differs even on terminals that cannot change shape.
void CursesFrontend::placeCursor(int row, int column, int shownRows, int shape) {
    const bool onView = row < shownRows && column < shownColumns();
    curs_set(shape == cursorHidden || !onView ? 0 : shape == cursorBlock ? 2 : 1);
    if (onView) {
        move(row, column);
    }
}

// Draws only what differs from the record in drawn, then updates that record. The order matters:
// contents first, then the cursor, then the refresh, then the shape.
void CursesFrontend::present(Machine& machine) {
    lastMachine = &machine;
    if (!active || suspended) {
        return;
    }
    const bool terminalScreen = machine.terminalScreenActive();
    // Only the active screen is asked. A switch to the other one is caught below by comparing
    // drawn.terminalScreen.
    const bool modelChanged =
        terminalScreen ? machine.terminal().takeChanged() : machine.screen().takeChanged();
    const int wantedLabelRows = labelsWanted(machine) ? labelRows : 0;
    const int neededRows = Screen::rows + wantedLabelRows + 1;
    // One line is kept for the status, the screen takes what it can and the labels get the rest.
    // With labels wanted, 24 lines give 23 screen rows, no labels and status row 23; 27 lines give
    // 25, one label row and status row 26; 30 lines give 25, 2 and 27, with the legend on row 28.
    const int shownRows = std::clamp(LINES - 1, 0, Screen::rows);
    const int shownLabelRows = std::min(wantedLabelRows, LINES - 1 - shownRows);
    const int statusRow = shownRows + shownLabelRows;
    char status[statusSize];
    composeStatus(machine, neededRows, status, statusSize);

    const bool layoutChanged = !drawn.valid || drawn.terminalScreen != terminalScreen ||
                               drawn.lines != LINES || drawn.columns != COLS;
    bool anything = false;
    if (layoutChanged) {
        erase();
    }
    // After erase() everything must be drawn again, whether the model changed or not.
    if (layoutChanged || modelChanged) {
        drawScreen(machine, shownRows);
        if (shownLabelRows > 0) {
            drawLabels(machine, shownRows, shownLabelRows);
        }
        if (statusRow + 1 < LINES) {
            drawLegend(machine, statusRow + 1);
        }
        anything = true;
    }
    if (layoutChanged || std::strcmp(status, drawn.status) != 0) {
        drawStatus(status, statusRow);
        std::snprintf(drawn.status, statusSize, "%s", status);
        anything = true;
    }
    const int row = terminalScreen ? machine.terminal().cursorRow() : machine.screen().cursorRow();
    const int column =
        terminalScreen ? machine.terminal().cursorColumn() : machine.screen().cursorColumn();
    const int shape = static_cast<int>(shownCursor(machine));
    // Any drawing moves curses' cursor, so it has to be placed again even when the model's cursor
    // stood still. With no change at all, the terminal gets no output.
    if (anything || row != drawn.cursorRow || column != drawn.cursorColumn ||
        shape != drawn.cursorShape) {
        placeCursor(row, column, shownRows, shape);
        refresh();
        // Sent after refresh(), so that curses' own output is already out and the two do not mix.
        if (shape != drawn.cursorShape) {
            setCursorShape(shape);
        }
    }
    drawn.valid = true;
    drawn.terminalScreen = terminalScreen;
    drawn.lines = LINES;
    drawn.columns = COLS;
    drawn.cursorRow = row;
    drawn.cursorColumn = column;
    drawn.cursorShape = shape;
}

// Shared by suspend() and finish(). The shape is reset before curses ends; the text is printed
// afterwards as ordinary output, in full width even if the view was clipped. Without a machine
// there is no text to print.
void CursesFrontend::leave(Machine* machine) {
    // A blank curses screen first: where the terminal has no alternate
    // screen, the text printed below replaces it instead of repeating it.
    erase();
    refresh();
    setCursorShape(-1);
    endwin();
    if (machine == nullptr) {
        return;
    }
    // Trailing blank rows are dropped and blank rows in between are kept. On an empty screen last
    // reaches -1 and nothing is printed.
    int last = Screen::rows - 1;
    while (last >= 0 && rowBlank(*machine, last)) {
        --last;
    }
    for (int row = 0; row <= last; ++row) {
        printRow(*machine, row);
    }
    std::fflush(stdout);
}

void CursesFrontend::suspend() {
    if (!active || suspended) {
        return;
    }
    // Saves the terminal modes set in the constructor, which endwin() is about to undo; resume()
    // brings them back from here.
    def_prog_mode();
    leave(lastMachine);
    suspended = true;
}

void CursesFrontend::resume(Machine& machine) {
    if (!active || !suspended) {
        return;
    }
    // Cleared first, since present() returns at once while it is set.
    suspended = false;
    reset_prog_mode();
    // Something else may have written on the terminal meanwhile, so curses must not trust its
    // picture of it: the next refresh repaints every cell.
    clearok(curscr, TRUE);
    // A fresh record forces a full redraw, and its cursor shape of -1 makes present() send the
    // shape that leave() had reset.
    drawn = Drawn{};
    present(machine);
}

void CursesFrontend::finish(Machine& machine) {
    if (!active) {
        return;
    }
    // After suspend() curses has already ended and the text has been printed; doing it again would
    // repeat the text.
    if (!suspended) {
        leave(&machine);
    }
    // Keeps the destructor from ending curses a second time.
    active = false;
}

}  // namespace machine
