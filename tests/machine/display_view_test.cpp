// The one view both screens offer the front end: characters in Unicode, how
// each cell looks, the cursor's shape, the labels and what changed.
#include <gtest/gtest.h>

#include <string>

#include "machine/code_page.h"
#include "machine/devices.h"
#include "machine/screen.h"
#include "machine/terminal.h"

namespace {

using machine::CellLook;
using machine::CursorShape;
using machine::DisplayCell;

// Feeds the bytes one at a time, so an escape sequence builds up over several calls. The cast
// matters where char is signed: 0xE9 must arrive as 233, not as a negative number.
void putText(machine::Terminal& terminal, const std::string& bytes) {
    for (char c : bytes) {
        terminal.put(static_cast<std::uint8_t>(c));
    }
}

// Compares field by field, so a field added to CellLook has to be added here too or a difference
// in it goes unnoticed. The result is a plain yes or no; the traced case name tells which row
// failed.
bool sameLook(const CellLook& a, const CellLook& b) {
    return a.foreground == b.foreground && a.background == b.background && a.bright == b.bright &&
           a.blink == b.blink && a.inverse == b.inverse && a.underline == b.underline &&
           a.dim == b.dim;
}

struct BiosCellCase {
    const char* name;
    std::uint8_t character;
    std::uint8_t attribute;
    char32_t shown;
    CellLook look;
};

// The attribute splits into blink 0x80, background in bits 4 to 6, bright 0x08 and foreground in
// the low three bits. So 0xC9 gives background 4 and foreground 1 with both flags set, and 0x07 is
// the default look. Reverse, 0x70, comes out as black on white colours, and the inverse flag stays
// false.
TEST(DisplayView, BiosCellsShowTheCodePageAndTheAttributeAsColours) {
    const BiosCellCase cases[] = {
        {.name = "plain", .character = 'A', .attribute = 0x07, .shown = U'A', .look = {}},
        {.name = "bright blue on red, blinking",
         .character = 0x01,
         .attribute = 0x80 | 0x40 | 0x08 | 0x01,
         .shown = U'☺',
         .look = {.foreground = 1, .background = 4, .bright = true, .blink = true}},
        {.name = "reverse",
         .character = 0xB0,
         .attribute = 0x70,
         .shown = U'░',
         .look = {.foreground = CellLook::black, .background = CellLook::white}},
        {.name = "NUL shows blank",
         .character = 0x00,
         .attribute = 0x07,
         .shown = U' ',
         .look = {}},
        {.name = "last byte", .character = 0xFF, .attribute = 0x07, .shown = U'\u00A0', .look = {}},
    };
    for (const BiosCellCase& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Screen screen;
        // The temporary string lives until the end of this statement, so the pointer is valid for
        // the whole call.
        screen.writeStringInAttribute(std::string(1, static_cast<char>(c.character)).c_str(),
                                      c.attribute);
        const DisplayCell cell = screen.displayCell(0, 0);
        EXPECT_EQ(cell.character, c.shown);
        EXPECT_TRUE(sameLook(cell.look, c.look));
    }
}

struct TerminalCellCase {
    const char* name;
    std::string bytes;
    char32_t shown;
    CellLook look;
};

// The letter after the escape prefix carries the look in its low four bits: E is 5, blink 1 plus
// underline 4, and J is 10, inverse 2 plus half-bright 8. The sequence takes up no cell, so the
// character after it lands at the origin.
TEST(DisplayView, TerminalCellsShowLatin1AndTheEnhancements) {
    const TerminalCellCase cases[] = {
        {.name = "plain", .bytes = "A", .shown = U'A', .look = {}},
        {.name = "Latin-1", .bytes = "\xE9", .shown = U'é', .look = {}},
        {.name = "blink and underline",
         .bytes = "\x1b&dEx",
         .shown = U'x',
         .look = {.blink = true, .underline = true}},
        {.name = "inverse and half-bright",
         .bytes = "\x1b&dJy",
         .shown = U'y',
         .look = {.inverse = true, .dim = true}},
        {.name = "upper control half shows blank", .bytes = "\x85", .shown = U' ', .look = {}},
    };
    for (const TerminalCellCase& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Terminal terminal;
        putText(terminal, c.bytes);
        const DisplayCell cell = terminal.displayCell(0, 0);
        EXPECT_EQ(cell.character, c.shown);
        EXPECT_TRUE(sameLook(cell.look, c.look));
    }
}

TEST(DisplayView, TheCodePageGoesBothWays) {
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and never end the loop.
    // The round trip holds only if no two bytes of the upper half share a character.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(machine::toCodePage(machine::fromCodePage(static_cast<std::uint8_t>(byte))), byte)
            << byte;
    }
    EXPECT_EQ(machine::toCodePage(U'a'), 'a');
    EXPECT_EQ(machine::toCodePage(U'€'), -1);
}

TEST(DisplayView, OnlyTheTerminalScreenHasLabels) {
    machine::Devices devices;
    EXPECT_FALSE(devices.display().labelsShown());
    devices.useTerminalScreen(true);
    // Defines key 1 with a label of 6 characters and a string of 0, so the label is "SEND" and two
    // spaces, and MORE is not part of it. Keys count from 1 here but from 0 in labelText.
    putText(devices.terminal, "\x1b&f1k6d0LSEND  MORE");
    const machine::DisplayView& view = devices.display();
    ASSERT_TRUE(view.labelsShown());
    char32_t line[machine::DisplayView::labelLineLength];
    view.labelText(0, 0, line);
    // The explicit length means no terminator is needed. The 6 label characters are padded to the
    // line's 8, and key 2, left undefined, shows its default name.
    EXPECT_EQ(std::u32string(line, machine::DisplayView::labelLineLength), U"SEND    ");
    view.labelText(1, 0, line);
    EXPECT_EQ(std::u32string(line, machine::DisplayView::labelLineLength), U"   f2   ");
    putText(devices.terminal, "\x1b&j@");
    EXPECT_FALSE(view.labelsShown());
}

TEST(DisplayView, TheActiveScreenIsTheOneShownAndReportsItsChanges) {
    machine::Devices devices;
    devices.screen.writeStringInAttribute("B", 0x07);
    putText(devices.terminal, "T");
    EXPECT_EQ(devices.display().displayCell(0, 0).character, U'B');
    // Taking the change also clears it, so the query right after it finds nothing new.
    EXPECT_TRUE(devices.display().takeChanged());
    EXPECT_FALSE(devices.display().changedSinceTaken());
    devices.useTerminalScreen(true);
    EXPECT_EQ(devices.display().displayCell(0, 0).character, U'T');
    EXPECT_EQ(devices.display().cursorColumn(), 1);
    EXPECT_TRUE(devices.display().changedSinceTaken());
}

// The argument says whether a key is awaited. It overrides the hiding, but each screen then shows
// its own shape: underline for the first, block for the terminal.
TEST(DisplayView, AHiddenCursorShowsWhileAKeyIsAwaited) {
    machine::Screen screen;
    screen.setCursorShape(0x20, 7);
    EXPECT_EQ(screen.cursorShape(false), CursorShape::hidden);
    EXPECT_EQ(screen.cursorShape(true), CursorShape::underline);
    machine::Terminal terminal;
    putText(terminal, "\x1b*dR");
    EXPECT_EQ(terminal.cursorShape(false), CursorShape::hidden);
    EXPECT_EQ(terminal.cursorShape(true), CursorShape::block);
}

}  // namespace
