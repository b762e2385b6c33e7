// The terminal-type screen. Three layers: the parser turns bytes into events
// (text, control, ESC and one byte, parametrised sequence), the state layer
// acts on each event through a table of small named handlers, and the cell
// layer moves and blanks cells.
//
// Every sequence supported:
//
//   ESC A  ESC B  ESC C  ESC D   cursor up, down, right, left; they wrap: up from
//                                the top row to the bottom one and back, right
//                                from the last column to column 0 of the next
//                                row and from the last cell home, left the other way
//   ESC H  ESC h                 cursor home
//   ESC J                        clear from the cursor to the end of the screen
//   ESC K                        clear from the cursor to the end of the line
//   ESC L                        insert a line at the cursor row, cursor to column 0
//   ESC M                        delete the cursor row, cursor to column 0
//   ESC P  ESC O                 delete the character at the cursor
//   ESC Q  ESC N                 insert mode on
//   ESC R                        insert mode off
//   ESC E                        terminal reset: the power-on state
//   ESC & a <n>c|x <n>r|y ...    cursor address, parameters in any order, the last
//                                one in upper case (ESC & a 5x 3Y); +n and -n move
//                                relative to the cursor; values stop at the edge
//   ESC & d <letter>             display enhancement of what is written next:
//                                "@" none, "A" to "O" the sum of blink 1,
//                                inverse 2, underline 4, half-bright 8 above "@"
//   ESC & f <k>k <d>d <l>L <label> <string>
//                                soft key k (1 to 8) gets a label of d bytes
//                                and sends a string of l bytes; "a" (attribute)
//                                is taken and ignored, an omitted length keeps
//                                the old label or string
//   ESC & j B  ESC & j @         soft-key labels shown, hidden
//   ESC * d Q  ESC * d R         cursor shown, hidden
//   ESC * d L  ESC * d K         insert cursor shape, replace cursor shape
//   ESC & s ... A|W  ESC & k ... P  ESC * d D  ESC - z J
//                                configuration: taken whole, nothing visible
//   CR LF BS TAB BEL             carriage return, line feed (scrolls at the bottom),
//                                backspace (stops at column 0), tab to the next
//                                multiple of 8, bell (nothing shown)
//   0x20 to 0x7E, 0x80 to 0xFF   written at the cursor in the current enhancement,
//                                wrapping to the next line and scrolling
//
// Any other ESC sequence, and one broken off by a byte that cannot belong to
// it, is taken whole and dropped by one fallback; the breaking byte is then
// handled on its own. Other control bytes and DEL are ignored.
//
// Not modelled: terminal memory beyond the screen, tab stops other than every
// 8 columns, the wrap of characters pushed out by insert mode (ESC N acts as
// ESC Q), the meaning of the configuration settings, the bell's sound.
#include "machine/terminal.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint8_t deleteByte = 0x7F;
constexpr int tabWidth = 8;
constexpr int maxParameterValue = 9999;
constexpr int keyStringLimit = Terminal::keyStringSize - 1;
constexpr int labelLimit = Terminal::labelSize - 1;

bool isLower(std::uint8_t byte) {
    return byte >= 0x60 && byte <= 0x7E;
}

bool isFinal(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x5E;
}

}  // namespace

// The cell layer: cells, the cursor position and scrolling.
struct Terminal::Cells {
    static void blank(Terminal& t, int atRow, int from, int to) {
        for (int c = from; c <= to; ++c) {
            t.state.cells[atRow][c] = Cell{};
        }
    }

    static void copyRow(Terminal& t, int to, int from) {
        std::memcpy(t.state.cells[to], t.state.cells[from], sizeof t.state.cells[to]);
    }

    // Rows `top` to the bottom move up by one; the bottom row is blanked.
    static void deleteRow(Terminal& t, int top) {
        for (int r = top; r < rows - 1; ++r) {
            copyRow(t, r, r + 1);
        }
        blank(t, rows - 1, 0, columns - 1);
    }

    // Rows `top` to the one above the bottom move down by one; `top` is blanked.
    static void insertRow(Terminal& t, int top) {
        for (int r = rows - 1; r > top; --r) {
            copyRow(t, r, r - 1);
        }
        blank(t, top, 0, columns - 1);
    }

    static void deleteCharacter(Terminal& t) {
        Cell* line = t.state.cells[t.state.row];
        for (int c = t.state.column; c < columns - 1; ++c) {
            line[c] = line[c + 1];
        }
        line[columns - 1] = Cell{};
    }

    static void openCharacter(Terminal& t) {
        Cell* line = t.state.cells[t.state.row];
        for (int c = columns - 1; c > t.state.column; --c) {
            line[c] = line[c - 1];
        }
    }

    static void lineFeed(Terminal& t) {
        if (t.state.row == rows - 1) {
            deleteRow(t, 0);
        } else {
            ++t.state.row;
        }
    }

    static void write(Terminal& t, std::uint8_t character) {
        if (t.state.inserting) {
            openCharacter(t);
        }
        t.state.cells[t.state.row][t.state.column] = Cell{character, t.state.enhancement};
        if (++t.state.column == columns) {
            t.state.column = 0;
            lineFeed(t);
        }
    }

    static void moveTo(Terminal& t, int newRow, int newColumn) {
        t.state.row = std::clamp(newRow, 0, rows - 1);
        t.state.column = std::clamp(newColumn, 0, columns - 1);
    }
};

// The state layer (Actions): what each event does.
struct Terminal::Actions {
    using Sequence = ParserState;
    using EscapeHandler = void (*)(Terminal&);
    using SequenceHandler = void (*)(Terminal&, const Sequence&);

    struct EscapeEntry {
        std::uint8_t command;
        EscapeHandler handler;
    };

    struct SequenceEntry {
        std::uint8_t introducer;
        std::uint8_t group;
        std::uint8_t final;  // 0: any
        SequenceHandler handler;
    };

    // Two-byte sequences.
    // The moves wrap round the screen as the display emulation on the BIOS
    // screen does, so the handheld's display lands in the same cells on both.
    static int rowAbove(int row) { return row == 0 ? rows - 1 : row - 1; }
    static int rowBelow(int row) { return row == rows - 1 ? 0 : row + 1; }
    static void cursorUp(Terminal& t) { t.state.row = rowAbove(t.state.row); }
    static void cursorDown(Terminal& t) { t.state.row = rowBelow(t.state.row); }
    static void cursorRight(Terminal& t) {
        if (t.state.column < columns - 1) {
            ++t.state.column;
        } else {
            t.state.column = 0;
            t.state.row = rowBelow(t.state.row);
        }
    }
    static void cursorLeft(Terminal& t) {
        if (t.state.column > 0) {
            --t.state.column;
        } else {
            t.state.column = columns - 1;
            t.state.row = rowAbove(t.state.row);
        }
    }
    static void home(Terminal& t) { Cells::moveTo(t, 0, 0); }
    static void clearToEndOfLine(Terminal& t) {
        Cells::blank(t, t.state.row, t.state.column, columns - 1);
    }
    static void clearToEndOfScreen(Terminal& t) {
        clearToEndOfLine(t);
        for (int r = t.state.row + 1; r < rows; ++r) {
            Cells::blank(t, r, 0, columns - 1);
        }
    }
    static void insertLine(Terminal& t) {
        Cells::insertRow(t, t.state.row);
        t.state.column = 0;
    }
    static void deleteLine(Terminal& t) {
        Cells::deleteRow(t, t.state.row);
        t.state.column = 0;
    }
    static void deleteCharacter(Terminal& t) { Cells::deleteCharacter(t); }
    static void insertModeOn(Terminal& t) { t.state.inserting = true; }
    static void insertModeOff(Terminal& t) { t.state.inserting = false; }
    static void terminalReset(Terminal& t) { t.reset(); }

    static constexpr EscapeEntry escapes[] = {
        {'A', cursorUp},
        {'B', cursorDown},
        {'C', cursorRight},
        {'D', cursorLeft},
        {'H', home},
        {'h', home},
        {'J', clearToEndOfScreen},
        {'K', clearToEndOfLine},
        {'L', insertLine},
        {'M', deleteLine},
        {'P', deleteCharacter},
        {'O', deleteCharacter},
        {'Q', insertModeOn},
        {'N', insertModeOn},
        {'R', insertModeOff},
        {'E', terminalReset},
    };

    // Parametrised sequences.
    static void cursorAddress(Terminal& t, const Sequence& s) {
        int newRow = t.state.row;
        int newColumn = t.state.column;
        for (int i = 0; i < s.parameterCount; ++i) {
            const Sequence::Parameter& p = s.parameters[i];
            int* target = nullptr;
            if (p.letter == 'c' || p.letter == 'x') {
                target = &newColumn;
            } else if (p.letter == 'r' || p.letter == 'y') {
                target = &newRow;
            }
            if (target != nullptr && p.hasValue) {
                *target = p.relative ? *target + p.value : p.value;
            }
        }
        Cells::moveTo(t, newRow, newColumn);
        t.state.placing = t.state.row != rows - 1;
    }

    static void displayEnhancement(Terminal& t, const Sequence& s) {
        if (s.final <= 'O') {
            t.state.enhancement = static_cast<std::uint8_t>(s.final - '@');
        }
    }

    static void defineSoftKey(Terminal& t, const Sequence& s) {
        int key = 0;
        bool hasLabel = false;
        bool hasString = false;
        for (int i = 0; i < s.parameterCount; ++i) {
            const Sequence::Parameter& p = s.parameters[i];
            if (p.letter == 'k') {
                key = p.value;
            } else if (p.letter == 'd') {
                hasLabel = true;
            } else if (p.letter == 'l') {
                hasString = true;
            }
        }
        if (key < 1 || key > softKeyCount) {
            return;
        }
        SoftKey& softKey = t.state.softKeys[key - 1];
        if (hasLabel) {
            std::memcpy(softKey.label, s.label, sizeof softKey.label);
        }
        if (hasString) {
            softKey.stringLength = s.stringTaken < keyStringLimit ? s.stringTaken : keyStringLimit;
            std::memcpy(softKey.string, s.string, sizeof softKey.string);
        }
    }

    static void labelsOn(Terminal& t, const Sequence&) { t.state.labelsOn = true; }
    static void labelsOff(Terminal& t, const Sequence&) { t.state.labelsOn = false; }
    static void cursorOn(Terminal& t, const Sequence&) { t.state.cursorShown = true; }
    static void cursorOff(Terminal& t, const Sequence&) { t.state.cursorShown = false; }
    static void insertCursor(Terminal& t, const Sequence&) { t.state.insertShape = true; }
    static void replaceCursor(Terminal& t, const Sequence&) { t.state.insertShape = false; }
    static void configuration(Terminal&, const Sequence&) {}

    // clang-format off
    static constexpr SequenceEntry sequences[] = {
        {'&', 'a', 0, cursorAddress},
        {'&', 'd', 0, displayEnhancement},
        {'&', 'f', 0, defineSoftKey},
        {'&', 'j', 'B', labelsOn},
        {'&', 'j', '@', labelsOff},
        {'*', 'd', 'Q', cursorOn},
        {'*', 'd', 'R', cursorOff},
        {'*', 'd', 'L', insertCursor},
        {'*', 'd', 'K', replaceCursor},
        {'*', 'd', 'D', configuration},
        {'&', 's', 0, configuration},
        {'&', 'k', 0, configuration},
        {'-', 'z', 0, configuration},
    };
    // clang-format on

    // Events from the parser.
    static void shownAsText(Terminal& t) {
        t.state.lastShown = t.state.placing ? ShownAs::placedText : ShownAs::runningText;
        t.state.changed = true;
    }

    static void text(Terminal& t, std::uint8_t byte) {
        Cells::write(t, byte);
        shownAsText(t);
    }

    static void control(Terminal& t, std::uint8_t byte) {
        switch (byte) {
            case '\r':
                t.state.column = 0;
                break;
            case '\n':
                Cells::lineFeed(t);
                break;
            case '\b':
                Cells::moveTo(t, t.state.row, t.state.column - 1);
                break;
            case '\t':
                Cells::moveTo(t, t.state.row, (t.state.column / tabWidth + 1) * tabWidth);
                break;
            default:  // BEL and the rest show nothing
                return;
        }
        shownAsText(t);
    }

    static void escape(Terminal& t, std::uint8_t command) {
        for (const EscapeEntry& entry : escapes) {
            if (entry.command == command) {
                entry.handler(t);
                t.state.changed = true;
                return;
            }
        }
        unknown(t);
    }

    static void sequence(Terminal& t, const Sequence& s) {
        for (const SequenceEntry& entry : sequences) {
            if (entry.introducer == s.introducer && entry.group == s.group &&
                (entry.final == 0 || entry.final == s.final)) {
                entry.handler(t, s);
                t.state.changed = true;
                return;
            }
        }
        unknown(t);
    }

    // The one place where a sequence this terminal does not know ends.
    static void unknown(Terminal&) {}
};

// The parser layer: bytes to events.
struct Terminal::Parser {
    using Phase = ParserState::Phase;

    static void put(Terminal& t, std::uint8_t byte) {
        ParserState& p = t.state.parser;
        switch (p.phase) {
            case Phase::ground:
                ground(t, byte);
                break;
            case Phase::escape:
                afterEscape(t, byte);
                break;
            case Phase::group:
                if (byte > 0x20 && byte < deleteByte) {
                    p.group = byte;
                    p.phase = Phase::parameters;
                } else {
                    brokenOff(t, byte);
                }
                break;
            case Phase::parameters:
                parameter(t, byte);
                break;
            case Phase::keyData:
                keyData(t, byte);
                break;
        }
    }

    static void ground(Terminal& t, std::uint8_t byte) {
        if (byte == escapeByte) {
            t.state.parser.phase = Phase::escape;
        } else if (byte < 0x20 || byte == deleteByte) {
            Actions::control(t, byte);
        } else {
            Actions::text(t, byte);
        }
    }

    static void afterEscape(Terminal& t, std::uint8_t byte) {
        ParserState& p = t.state.parser;
        if (byte == escapeByte) {
            return;
        }
        if (byte == '&' || byte == '*' || byte == '-') {
            p = ParserState{};
            p.phase = Phase::group;
            p.introducer = byte;
            return;
        }
        if (byte < 0x20 || byte == deleteByte) {
            brokenOff(t, byte);
            return;
        }
        p.phase = Phase::ground;
        Actions::escape(t, byte);
    }

    static void parameter(Terminal& t, std::uint8_t byte) {
        ParserState& p = t.state.parser;
        ParserState::Parameter& pending = p.pending;
        if ((byte == '+' || byte == '-') && p.sign == 0 && !pending.hasValue) {
            p.sign = byte == '+' ? 1 : -1;
            pending.relative = true;
        } else if (byte >= '0' && byte <= '9') {
            pending.hasValue = true;
            const int digit = byte - '0';
            pending.value = pending.value > (maxParameterValue - digit) / 10
                                ? maxParameterValue
                                : pending.value * 10 + digit;
        } else if (isLower(byte) || isFinal(byte)) {
            pending.letter = static_cast<std::uint8_t>(isFinal(byte) ? byte + 0x20 : byte);
            if (p.sign < 0) {
                pending.value = -pending.value;
            }
            if (p.parameterCount < ParserState::maxParameters) {
                p.parameters[p.parameterCount++] = pending;
            }
            pending = ParserState::Parameter{};
            p.sign = 0;
            if (isFinal(byte)) {
                p.final = byte;
                finish(t);
            }
        } else {
            brokenOff(t, byte);
        }
    }

    // A complete sequence: a soft-key definition goes on to take its data.
    static void finish(Terminal& t) {
        ParserState& p = t.state.parser;
        if (p.introducer == '&' && p.group == 'f') {
            for (int i = 0; i < p.parameterCount; ++i) {
                const ParserState::Parameter& parameter = p.parameters[i];
                const int length = parameter.value < 0 ? 0 : parameter.value;
                if (parameter.letter == 'd') {
                    p.labelWanted = length;
                } else if (parameter.letter == 'l') {
                    p.stringWanted = length;
                }
            }
            if (p.labelWanted + p.stringWanted > 0) {
                p.phase = Phase::keyData;
                return;
            }
        }
        p.phase = Phase::ground;
        Actions::sequence(t, p);
    }

    static void keyData(Terminal& t, std::uint8_t byte) {
        ParserState& p = t.state.parser;
        if (p.labelTaken < p.labelWanted) {
            if (p.labelTaken < labelLimit) {
                p.label[p.labelTaken] = static_cast<char>(byte);
            }
            ++p.labelTaken;
        } else {
            if (p.stringTaken < keyStringLimit) {
                p.string[p.stringTaken] = byte;
            }
            ++p.stringTaken;
        }
        if (p.labelTaken == p.labelWanted && p.stringTaken == p.stringWanted) {
            p.phase = Phase::ground;
            Actions::sequence(t, p);
        }
    }

    // A byte that cannot belong to the sequence ends it unfinished; the
    // sequence is dropped and the byte is taken on its own.
    static void brokenOff(Terminal& t, std::uint8_t byte) {
        t.state.parser.phase = Phase::ground;
        Actions::unknown(t);
        ground(t, byte);
    }
};

void Terminal::reset() {
    state = State{};
    for (int i = 0; i < softKeyCount; ++i) {
        SoftKey& key = state.softKeys[i];
        std::memcpy(key.label, "   f", 4);
        key.label[4] = static_cast<char>('1' + i);
        key.string[0] = escapeByte;
        key.string[1] = static_cast<std::uint8_t>('p' + i);
        key.stringLength = 2;
    }
}

void Terminal::put(std::uint8_t byte) {
    state.lastShown = ShownAs::sequence;
    Parser::put(*this, byte);
}

void Terminal::labelLine(int index, int line, char* out) const {
    const char* label = state.softKeys[index].label;
    const int length = static_cast<int>(std::strlen(label));
    for (int i = 0; i < labelLineLength; ++i) {
        const int at = line * labelLineLength + i;
        out[i] = at < length ? label[at] : ' ';
    }
    out[labelLineLength] = '\0';
}

namespace {

// What the screen shows for a byte: ASCII and the upper half of Latin-1,
// a blank for the rest.
char32_t shownCharacter(std::uint8_t byte) {
    constexpr std::uint8_t firstLatin1 = 0xA0;
    if ((byte >= ' ' && byte < deleteByte) || byte >= firstLatin1) {
        return byte;
    }
    return U' ';
}

}  // namespace

DisplayCell Terminal::displayCell(int atRow, int atColumn) const {
    const Cell& shown = state.cells[atRow][atColumn];
    DisplayCell cell;
    cell.character = shownCharacter(shown.character);
    cell.look.blink = (shown.enhancement & enhancementBlink) != 0;
    cell.look.inverse = (shown.enhancement & enhancementInverse) != 0;
    cell.look.underline = (shown.enhancement & enhancementUnderline) != 0;
    cell.look.dim = (shown.enhancement & enhancementHalfBright) != 0;
    return cell;
}

CursorShape Terminal::cursorShape(bool keyAwaited) const {
    if (!state.cursorShown && !keyAwaited) {
        return CursorShape::hidden;
    }
    return state.insertShape ? CursorShape::bar : CursorShape::block;
}

void Terminal::labelText(int key, int line, char32_t* out) const {
    char text[labelLineLength + 1];
    labelLine(key, line, text);
    for (int i = 0; i < labelLineLength; ++i) {
        out[i] = shownCharacter(static_cast<std::uint8_t>(text[i]));
    }
}

bool Terminal::takeChanged() {
    const bool wasChanged = state.changed;
    state.changed = false;
    return wasChanged;
}

}  // namespace machine
