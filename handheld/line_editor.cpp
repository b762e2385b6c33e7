// The command-line editor. Keys arrive as the PC sends them: characters, and
// ESC with one code byte for the editing keys:
//
//   ESC A  recall the last line       ESC B  empty the line
//   ESC C  cursor right               ESC D  cursor left
//   ESC V  to the start of the line   ESC U  to its end
//   ESC P  delete the character       ESC 08 delete the one before
//   ESC Q  insert mode on / off       ESC K  delete to the end of the line
//   ESC S  list the commands          ESC T  show the loop's state
//   ESC ESC  ATTN: abandon the line
//
// Other codes are ignored. Each change is echoed with the display commands,
// so the display always shows the prompt and the line with the cursor where
// the edit cursor is.
#include "handheld/line_editor.h"

#include <cstring>

namespace handheld {

namespace {

constexpr std::uint8_t enter = 0x0D;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t rubout = 0x7F;

void command(Display& out, std::uint8_t byte) {
    out.show(display::escape);
    out.show(byte);
}

}  // namespace

void Display::show(const char* text) {
    for (; *text != '\0'; ++text) {
        show(static_cast<std::uint8_t>(*text));
    }
}

void LineEditor::reset() {
    *this = LineEditor{};
}

LineEditor::Event LineEditor::key(std::uint8_t byte, Display& out) {
    if (escapePending) {
        escapePending = false;
        return code(byte, out);
    }
    switch (byte) {
        case display::escape:
            escapePending = true;
            return Event::none;
        case enter:
            std::memcpy(enteredLine, line, sizeof line);
            if (size > 0) {
                std::memcpy(previous, line, sizeof line);
            }
            startLine(out);
            return Event::enter;
        case backspace:
        case rubout:
            return code(backspace, out);
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                character(byte, out);
            }
            return Event::none;
    }
}

LineEditor::Event LineEditor::code(std::uint8_t byte, Display& out) {
    switch (byte) {
        case display::escape:
            startLine(out);
            return Event::attention;
        case 'A':
            replaceLine(previous, out);
            break;
        case 'B':
            replaceLine("", out);
            break;
        case 'C':
            moveTo(position < size ? position + 1 : position, out);
            break;
        case 'D':
            moveTo(position > 0 ? position - 1 : 0, out);
            break;
        case 'V':
            moveTo(0, out);
            break;
        case 'U':
            moveTo(size, out);
            break;
        case 'P':
            deleteAt(out);
            break;
        case backspace:
            if (position > 0) {
                moveTo(position - 1, out);
                deleteAt(out);
            }
            break;
        case 'Q':
            insertMode = !insertMode;
            command(out, insertMode ? display::insertOn : display::replaceOn);
            break;
        case 'K':
            size = position;
            line[size] = '\0';
            command(out, display::clearToEnd);
            break;
        case 'S':
            return Event::listCommands;
        case 'T':
            return Event::showStatus;
        default:
            break;
    }
    return Event::none;
}

void LineEditor::character(std::uint8_t byte, Display& out) {
    if (insertMode || position == size) {
        if (size == capacity) {
            return;
        }
        std::memmove(line + position + 1, line + position,
                     static_cast<std::size_t>(size - position + 1));
        ++size;
    }
    line[position++] = static_cast<char>(byte);
    out.show(byte);
}

void LineEditor::moveTo(int newPosition, Display& out) {
    for (; position < newPosition; ++position) {
        command(out, display::cursorRight);
    }
    for (; position > newPosition; --position) {
        command(out, display::cursorLeft);
    }
}

void LineEditor::deleteAt(Display& out) {
    if (position == size) {
        return;
    }
    std::memmove(line + position, line + position + 1, static_cast<std::size_t>(size - position));
    --size;
    command(out, display::deleteChar);
}

void LineEditor::replaceLine(const char* text, Display& out) {
    moveTo(0, out);
    command(out, display::clearToEnd);
    size = 0;
    line[0] = '\0';
    for (; *text != '\0'; ++text) {
        line[size++] = *text;
        out.show(static_cast<std::uint8_t>(*text));
    }
    line[size] = '\0';
    position = size;
}

void LineEditor::startLine(Display& out) {
    if (insertMode) {
        insertMode = false;
        command(out, display::replaceOn);
    }
    out.show("\r\n");
    size = 0;
    position = 0;
    line[0] = '\0';
}

bool LineEditor::abandon(Display& out) {
    if (size == 0 && !escapePending) {
        return false;
    }
    escapePending = false;
    startLine(out);
    return true;
}

void LineEditor::redraw(Display& out) {
    out.show(line);
    position = size;
}

}  // namespace handheld
