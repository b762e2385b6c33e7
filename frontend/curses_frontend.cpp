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
#include "frontend/curses_frontend.h"

#define NCURSES_NOMACROS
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
#include "machine/devices.h"

namespace frontend {

namespace {

constexpr int labelRows = 2;
constexpr int labelWidth = 10;  // a label line and a gap
constexpr short pcColourCount = 8;

// The BIOS cursor is off when its start line has this bit.
constexpr int biosCursorOff = 0x20;

constexpr int escapeDelay_ms = 25;

// The PC's code page: 0x00-0x1F and 0x7F-0xFF as the screen shows them.
constexpr char16_t codePageLow[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t codePageHigh[] =
    u"⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥"
    u"╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof codePageLow / sizeof codePageLow[0] == 0x20 + 1);
static_assert(sizeof codePageHigh / sizeof codePageHigh[0] == 0x81 + 1);

wchar_t fromCodePage(std::uint8_t byte) {
    if (byte < 0x20) {
        return static_cast<wchar_t>(codePageLow[byte]);
    }
    if (byte >= 0x7F) {
        return static_cast<wchar_t>(codePageHigh[byte - 0x7F]);
    }
    return static_cast<wchar_t>(byte);
}

// A typed character as a byte of the PC's code page, or -1.
int toCodePage(wint_t character) {
    if (character < 0x80) {
        return static_cast<int>(character);
    }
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
    return L' ';
}

// Terminal display enhancements, as the terminal-type screen stores them.
constexpr std::uint8_t enhanceBlink = 0x01;
constexpr std::uint8_t enhanceInverse = 0x02;
constexpr std::uint8_t enhanceUnderline = 0x04;
constexpr std::uint8_t enhanceHalfBright = 0x08;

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
    return static_cast<short>(1 + foreground * pcColourCount + background);
}

void biosAttributes(std::uint8_t attribute, bool colours, attr_t& attributes, short& pair) {
    constexpr int white = 7;
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    attributes = A_NORMAL;
    pair = 0;
    if (attribute & 0x08) {
        attributes |= A_BOLD;
    }
    if (attribute & 0x80) {
        attributes |= A_BLINK;
    }
    if (background == 0 && foreground == white) {
        return;
    }
    if (background == white && foreground == 0) {
        attributes |= A_REVERSE;
    } else if (colours) {
        pair = pairOf(foreground, background);
    } else if (background != 0) {
        attributes |= A_REVERSE;
    }
}

void putCell(int row, int column, wchar_t character, attr_t attributes, short pair) {
    const wchar_t text[2] = {character, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

bool usable(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1) &&
           capability[0] != '\0';
}

int shownColumns() {
    return COLS < machine::Screen::columns ? COLS : machine::Screen::columns;
}

bool labelsWanted(machine::Devices& devices) {
    return devices.terminalScreenActive && devices.terminal.labelsShown();
}

// One row of the screen model as text, trailing blanks dropped.
void printRow(machine::Devices& devices, int row) {
    wchar_t text[machine::Screen::columns];
    int length = 0;
    for (int column = 0; column < machine::Screen::columns; ++column) {
        text[column] = devices.terminalScreenActive
                           ? fromTerminalSet(devices.terminal.cell(row, column).character)
                           : fromCodePage(devices.screen.cell(row, column).character);
        if (text[column] != L' ' && text[column] != L'\u00A0') {
            length = column + 1;
        }
    }
    std::mbstate_t state{};
    for (int column = 0; column < length; ++column) {
        char bytes[MB_LEN_MAX];
        const std::size_t size = std::wcrtomb(bytes, text[column], &state);
        if (size == static_cast<std::size_t>(-1)) {
            std::fputc('?', stdout);
            state = std::mbstate_t{};
        } else {
            std::fwrite(bytes, 1, size, stdout);
        }
    }
    std::fputc('\n', stdout);
}

bool rowBlank(machine::Devices& devices, int row) {
    for (int column = 0; column < machine::Screen::columns; ++column) {
        const std::uint8_t character = devices.terminalScreenActive
                                           ? devices.terminal.cell(row, column).character
                                           : devices.screen.cell(row, column).character;
        if (character != ' ' && character != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

ShownCursor shownCursor(machine::Devices& devices) {
    const bool keyAwaited = devices.keyboard.readWaiting();
    if (devices.terminalScreenActive) {
        const machine::Terminal& terminal = devices.terminal;
        return !terminal.cursorVisible() && !keyAwaited ? ShownCursor::hidden
               : terminal.insertCursorShape()           ? ShownCursor::bar
                                                        : ShownCursor::block;
    }
    const int start = devices.screen.cursorStartLine();
    const int end = devices.screen.cursorEndLine();
    constexpr int blockLines = 3;
    if ((start & biosCursorOff) != 0 || start > end) {
        return keyAwaited ? ShownCursor::underline : ShownCursor::hidden;
    }
    return start == end                ? ShownCursor::bar
           : end - start >= blockLines ? ShownCursor::block
                                       : ShownCursor::underline;
}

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
    return CursorControl{0, -1};
}

CursesFrontend::CursesFrontend() {
    // Only the character type: numbers are formatted the same everywhere.
    std::setlocale(LC_CTYPE, "");
    if (!terminalTypeKnown() || newterm(nullptr, stdout, stdin) == nullptr) {
        const char* type = std::getenv("TERM");
        char text[256];
        if (type == nullptr || type[0] == '\0') {
            std::snprintf(text, sizeof text,
                          "TERM is not set, so the terminal cannot be used; set TERM to its "
                          "type (for example TERM=xterm), or run with --headless");
        } else {
            std::snprintf(text, sizeof text,
                          "the terminal type TERM=%.64s is unknown here; set TERM to a type "
                          "the host knows (for example TERM=xterm), or run with --headless",
                          type);
        }
        throw TerminalUnusable(text);
    }
    active = true;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(escapeDelay_ms);
    if (has_colors()) {
        start_color();
        use_default_colors();
        colours = COLOR_PAIRS > pcColourCount * pcColourCount;
        for (short foreground = 0; colours && foreground < pcColourCount; ++foreground) {
            for (short background = 0; background < pcColourCount; ++background) {
                init_pair(pairOf(foreground, background), cursesColour[foreground],
                          cursesColour[background]);
            }
        }
    }
    const char* shape = tigetstr("Ss");
    const char* reset = tigetstr("Se");
    if (usable(shape)) {
        cursorShapeSequence = shape;
        cursorShapeReset = usable(reset) ? reset : nullptr;
    }
    defineExtraKeys();
}

CursesFrontend::~CursesFrontend() {
    if (active) {
        curs_set(1);
        setCursorShape(-1);
        endwin();
        active = false;
    }
}

void CursesFrontend::addExtraKey(const char* sequence, machine::HostKey key, int& fallbackCode) {
    if (!usable(sequence) || extraKeysKnown == extraKeyCount) {
        return;
    }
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
    int fallbackCode = KEY_MAX + 1;
    for (const Known& key : known) {
        addExtraKey(tigetstr(key.capability), key.key, fallbackCode);
        addExtraKey(key.xtermSequence, key.key, fallbackCode);
    }
}

bool CursesFrontend::namedKey(int code, machine::HostKey& key) const {
    struct Named {
        int code;
        machine::HostKey key;
    };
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
        key = machine::HostKey{
            static_cast<machine::HostKey::Kind>(machine::HostKey::f1 + code - KEY_F(1)), 0};
        return true;
    }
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
    for (;;) {
        wint_t next = 0;
        const int result = get_wch(&next);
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
            do {
                got = get_wch(&byte);
            } while (got == OK && (byte < firstFinal || byte > lastFinal));
            return;
        }
        if (next == singleShift) {
            wint_t byte = 0;
            get_wch(&byte);
            return;
        }
        if (next <= 0xFF) {
            keyboard.press(
                machine::HostKey{machine::HostKey::alt, static_cast<std::uint8_t>(next)});
        }
        return;
    }
}

void CursesFrontend::pollInput(machine::Devices& devices) {
    lastDevices = &devices;
    if (!active || suspended) {
        return;
    }
    machine::Keyboard& keyboard = devices.keyboard;
    const bool biosKeys = keyboard.currentMode() == machine::Keyboard::Mode::bios;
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
        int byte = input == deleteCharacter ? 0x08
                   : biosKeys               ? toCodePage(input)
                   : input <= 0xFF          ? static_cast<int>(input)
                                            : -1;
        if (byte >= 0) {
            keyboard.press(
                machine::HostKey{machine::HostKey::character, static_cast<std::uint8_t>(byte)});
        }
    }
}

int CursesFrontend::inputHandle() const {
    return active && !suspended ? STDIN_FILENO : -1;
}

void CursesFrontend::consoleOutput(std::uint8_t byte) {
    constexpr std::uint8_t bell = 0x07;
    if (byte == bell && active && !suspended) {
        beep();
    }
}

void CursesFrontend::composeStatus(const char* loopStatus, int neededRows, char* text,
                                   int size) const {
    // The note comes first, so that a narrow terminal shows it too.
    char clipped[96] = "";
    if (LINES < neededRows || COLS < machine::Screen::columns) {
        std::snprintf(clipped, sizeof clipped, " terminal %dx%d clipped, needs %dx%d |", COLS,
                      LINES, machine::Screen::columns, neededRows);
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s %s | F4 help  F8 exit", clipped,
                  loopStatus);
}

void CursesFrontend::drawScreen(machine::Devices& devices, int shownRows) {
    const int columns = shownColumns();
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (devices.terminalScreenActive) {
                const machine::Terminal::Cell& cell = devices.terminal.cell(row, column);
                putCell(row, column, fromTerminalSet(cell.character),
                        terminalAttributes(cell.enhancement), 0);
            } else {
                const machine::Screen::Cell& cell = devices.screen.cell(row, column);
                attr_t attributes = A_NORMAL;
                short pair = 0;
                biosAttributes(cell.attribute, colours, attributes, pair);
                putCell(row, column, fromCodePage(cell.character), attributes, pair);
            }
        }
    }
}

void CursesFrontend::drawLabels(machine::Devices& devices, int top, int shownRows) {
    for (int row = 0; row < shownRows; ++row) {
        move(top + row, 0);
        clrtoeol();
    }
    for (int key = 0; key < machine::Terminal::softKeyCount; ++key) {
        for (int row = 0; row < shownRows; ++row) {
            char line[machine::Terminal::labelLineLength + 1];
            devices.terminal.labelLine(key, row, line);
            for (int i = 0; i < machine::Terminal::labelLineLength; ++i) {
                const int column = key * labelWidth + i;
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
    for (int column = 0; column < COLS; ++column) {
        const char character = column < length ? status[column] : ' ';
        mvaddch(row, column, static_cast<chtype>(static_cast<unsigned char>(character)));
    }
    attr_set(A_NORMAL, 0, nullptr);
}

void CursesFrontend::drawLegend(machine::Devices& devices, int row) {
    move(row, 0);
    clrtoeol();
    mvaddnstr(row, 1, devices.keyboard.legend(), COLS > 1 ? COLS - 1 : 0);
}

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
        if (style >= 0) {
            putp(tiparm(cursorShapeSequence, style));
        }
    }
    std::fflush(stdout);
}

void CursesFrontend::placeCursor(int row, int column, int shownRows, int shape) {
    const bool onView = row < shownRows && column < shownColumns();
    const ShownCursor shown = onView ? static_cast<ShownCursor>(shape) : ShownCursor::hidden;
    const int visibility = cursorControl(shown, cursorShapeSequence != nullptr).visibility;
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
        move(row, column);
    }
}

bool CursesFrontend::outdated(machine::Devices& devices, const char* loopStatus) {
    if (!active || suspended) {
        return false;
    }
    const bool terminalScreen = devices.terminalScreenActive;
    const bool modelChanged =
        terminalScreen ? devices.terminal.changedSinceTaken() : devices.screen.changedSinceTaken();
    const int row = terminalScreen ? devices.terminal.cursorRow() : devices.screen.cursorRow();
    const int column =
        terminalScreen ? devices.terminal.cursorColumn() : devices.screen.cursorColumn();
    return !drawn.valid || modelChanged || drawn.terminalScreen != terminalScreen ||
           drawn.lines != LINES || drawn.columns != COLS || drawn.cursorRow != row ||
           drawn.cursorColumn != column ||
           drawn.cursorShape != static_cast<int>(shownCursor(devices)) ||
           std::strcmp(drawn.loopStatus, loopStatus) != 0;
}

void CursesFrontend::present(machine::Devices& devices, const char* loopStatus) {
    lastDevices = &devices;
    if (!active || suspended) {
        return;
    }
    std::snprintf(drawn.loopStatus, statusSize, "%s", loopStatus);
    const bool terminalScreen = devices.terminalScreenActive;
    const bool modelChanged =
        terminalScreen ? devices.terminal.takeChanged() : devices.screen.takeChanged();
    const int wantedLabelRows = labelsWanted(devices) ? labelRows : 0;
    const int neededRows = machine::Screen::rows + wantedLabelRows + 1;
    const int shownRows = std::clamp(LINES - 1, 0, machine::Screen::rows);
    const int shownLabelRows = std::min(wantedLabelRows, LINES - 1 - shownRows);
    const int statusRow = shownRows + shownLabelRows;
    char status[statusSize];
    composeStatus(loopStatus, neededRows, status, statusSize);

    const bool layoutChanged = !drawn.valid || drawn.terminalScreen != terminalScreen ||
                               drawn.lines != LINES || drawn.columns != COLS;
    bool anything = false;
    if (layoutChanged) {
        erase();
    }
    if (layoutChanged || modelChanged) {
        drawScreen(devices, shownRows);
        if (shownLabelRows > 0) {
            drawLabels(devices, shownRows, shownLabelRows);
        }
        if (statusRow + 1 < LINES) {
            drawLegend(devices, statusRow + 1);
        }
        anything = true;
    }
    if (layoutChanged || std::strcmp(status, drawn.status) != 0) {
        drawStatus(status, statusRow);
        std::snprintf(drawn.status, statusSize, "%s", status);
        anything = true;
    }
    const int row = terminalScreen ? devices.terminal.cursorRow() : devices.screen.cursorRow();
    const int column =
        terminalScreen ? devices.terminal.cursorColumn() : devices.screen.cursorColumn();
    const int shape = static_cast<int>(shownCursor(devices));
    if (anything || row != drawn.cursorRow || column != drawn.cursorColumn ||
        shape != drawn.cursorShape) {
        placeCursor(row, column, shownRows, shape);
        refresh();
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

void CursesFrontend::leave(machine::Devices* devices) {
    // A blank curses screen first: where the terminal has no alternate
    // screen, the text printed below replaces it instead of repeating it.
    erase();
    refresh();
    curs_set(1);
    setCursorShape(-1);
    endwin();
    if (devices == nullptr) {
        return;
    }
    int last = machine::Screen::rows - 1;
    while (last >= 0 && rowBlank(*devices, last)) {
        --last;
    }
    for (int row = 0; row <= last; ++row) {
        printRow(*devices, row);
    }
    std::fflush(stdout);
}

void CursesFrontend::suspend() {
    if (!active || suspended) {
        return;
    }
    def_prog_mode();
    leave(lastDevices);
    suspended = true;
}

void CursesFrontend::resume(machine::Devices& devices, const char* loopStatus) {
    if (!active || !suspended) {
        return;
    }
    suspended = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    drawn = Drawn{};
    present(devices, loopStatus);
}

void CursesFrontend::finish(machine::Devices& devices) {
    if (!active) {
        return;
    }
    if (!suspended) {
        leave(&devices);
    }
    active = false;
}

}  // namespace frontend
