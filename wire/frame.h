// A loop frame: 11 bits, bits 10-8 the class, bits 7-0 the byte.
//
//   bits 10-8   class     notes
//   0xx         data      bit 9: end flag, bit 8: service request
//   100         command
//   101         ready
//   11x         identify  bit 8: service request
//
// The chip's R1 class bits 0x80, 0x40, 0x20 are frame bits 10, 9, 8.
#pragma once

#include <cstdint>

namespace wire {

using Frame = std::uint16_t;

constexpr Frame frameMask = 0x7FF;
constexpr Frame classMask = 0x700;
constexpr Frame commandClass = 0x400;
constexpr Frame readyClass = 0x500;
constexpr Frame identifyClass = 0x600;
constexpr Frame endBit = 0x200;             // data frames
constexpr Frame serviceRequestBit = 0x100;  // data and identify frames

constexpr std::uint8_t frameByte(Frame frame) {
    return static_cast<std::uint8_t>(frame & 0xFF);
}
constexpr bool isData(Frame frame) {
    return (frame & 0x400) == 0;
}
constexpr bool isCommand(Frame frame) {
    return (frame & classMask) == commandClass;
}
constexpr bool isReady(Frame frame) {
    return (frame & classMask) == readyClass;
}
constexpr bool isIdentify(Frame frame) {
    return (frame & identifyClass) == identifyClass;
}

constexpr Frame dataFrame(std::uint8_t byte) {
    return byte;
}
constexpr Frame commandFrame(std::uint8_t byte) {
    return commandClass | byte;
}
constexpr Frame readyFrame(std::uint8_t byte) {
    return readyClass | byte;
}
constexpr Frame identifyFrame(std::uint8_t byte) {
    return identifyClass | byte;
}

// The R1 class bits of a frame, and the frame class of R1 class bits.
constexpr std::uint8_t classBitsOf(Frame frame) {
    return static_cast<std::uint8_t>((frame >> 3) & 0xE0);
}
constexpr Frame frameOf(std::uint8_t r1ClassBits, std::uint8_t byte) {
    return static_cast<Frame>(((r1ClassBits & 0xE0) << 3) | byte);
}

// Frame bytes the loop's standard set gives a name.
namespace frames {
// commands
constexpr std::uint8_t GTL = 0x01, SDC = 0x04, PPD = 0x05, DCL = 0x14, PPU = 0x15;
constexpr std::uint8_t IFC = 0x90, REN = 0x92, NRE = 0x93, AAU = 0x9A, LPD = 0x9B;
constexpr std::uint8_t LAD = 0x20, UNL = 0x3F, TAD = 0x40, UNT = 0x5F;
constexpr std::uint8_t PPE = 0x80, DDL = 0xA0, DDT = 0xC0;
// ready frames
constexpr std::uint8_t RFC = 0x00, ETO = 0x40, ETE = 0x41, NRD = 0x42;
constexpr std::uint8_t SDA = 0x60, SST = 0x61, SDI = 0x62, SAI = 0x63;
constexpr std::uint8_t AAD = 0x80;
// identify
constexpr std::uint8_t IDY = 0x00;
}  // namespace frames

// Writes the frame's class and mnemonic ("LAD 3", "SDA", "AAD 5", "DATA 41
// 'A'") into `text`, NUL-terminated.
void describeFrame(Frame frame, char* text, int size);

}  // namespace wire
