/*
 * Packs a frame into one or two line bytes and puts it together again. Each side remembers the
 * last high byte, so a decoder that restarts needs the encoder to restart as well.
 */
#include "wire/bridge_bytes.h"

namespace wire::bridge {

namespace {

constexpr std::uint8_t sevenBitHighBits = 0x1F;
// Leaves out bit 0, which is frame bit 6: the eight-bit low byte already carries it.
constexpr std::uint8_t eightBitHighBits = 0x1E;
constexpr std::uint8_t sevenBitLowMarker = 0x40;
constexpr std::uint8_t sevenBitLowBits = 0x3F;
constexpr std::uint8_t eightBitLowBits = 0x7F;

}  // namespace

int Encoder::encode(Frame frame, ByteForm form, std::uint8_t* bytes) {
    const bool eightBit = form == ByteForm::eightBit;
    // Frame 0x497 gives 0x12 here, so the seven-bit form is 0x32 0x57 and the eight-bit form 0x32
    // 0x97.
    const auto highPart = static_cast<std::uint8_t>(frame >> 6);
    const auto high = static_cast<std::uint8_t>(
        highMarker | (highPart & (eightBit ? eightBitHighBits : sevenBitHighBits)));
    const auto low =
        static_cast<std::uint8_t>(eightBit ? eightBitMarker | (frame & eightBitLowBits)
                                           : sevenBitLowMarker | (frame & sevenBitLowBits));
    int count = 0;
    if (high != lastHigh) {
        bytes[count++] = high;
        lastHigh = high;
    }
    bytes[count++] = low;
    return count;
}

ByteKind Decoder::take(std::uint8_t byte, Frame& frame, ByteForm& form) {
    // Bytes below 0x20 are neither part of a frame; they leave the stored high byte, `frame` and
    // `form` as they were.
    if ((byte & lowMarkers) == 0) {
        if ((byte & highMarker) == 0) {
            return ByteKind::other;
        }
        high = byte;
        return ByteKind::high;
    }
    if ((byte & eightBitMarker) != 0) {
        form = ByteForm::eightBit;
        frame = static_cast<Frame>(((high & eightBitHighBits) << 6) | (byte & eightBitLowBits));
    } else {
        form = ByteForm::sevenBit;
        frame = static_cast<Frame>(((high & sevenBitHighBits) << 6) | (byte & sevenBitLowBits));
    }
    return ByteKind::frame;
}

}  // namespace wire::bridge
