/*
 * Converts single characters between the PC's code page and Unicode by table lookup. Both
 * directions share the upper table, so a change there alters what is shown and what is typed
 * alike.
 */
#include "machine/code_page.h"

namespace machine {

namespace {

// 0x00-0x1F and 0x7F-0xFF; the rest is ASCII.
constexpr char16_t codePageLow[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t codePageHigh[] =
    u"⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥"
    u"╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof codePageLow / sizeof codePageLow[0] == 0x20 + 1);
static_assert(sizeof codePageHigh / sizeof codePageHigh[0] == 0x81 + 1);

constexpr std::uint8_t firstHigh = 0x7F;

}  // namespace

char32_t fromCodePage(std::uint8_t byte) {
    if (byte < 0x20) {
        return codePageLow[byte];
    }
    if (byte >= firstHigh) {
        return codePageHigh[byte - firstHigh];
    }
    return byte;
}

// Not a full inverse: glyphs of 0x00-0x1F and 0x7F give -1, so U+263A is refused although
// fromCodePage(1) returns it.
int toCodePage(char32_t character) {
    if (character < 0x80) {
        return static_cast<int>(character);
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (codePageHigh[byte - firstHigh] == character) {
            return byte;
        }
    }
    return -1;
}

}  // namespace machine
