// How frames travel on the USB serial bridge's line, in either direction: a
// high byte, left out when it equals the last one sent, then a low byte.
//
//   seven-bit form   high 0x20 | ((frame >> 6) & 0x1F)   low 0x40 | (frame & 0x3F)
//   eight-bit form   high 0x20 | ((frame >> 6) & 0x1E)   low 0x80 | (frame & 0x7F)
//
// Both ends of the line use this one copy: the PC's serial link and the
// bridge emulator.
#pragma once

#include <cstdint>

#include "wire/frame.h"

namespace wire::bridge {

// Commands to the bridge, sent as frames. Each is answered by one byte whose
// low six bits are the command's.
constexpr Frame startCommand = 0x497;         // give up the controller role
constexpr Frame passIdentifyCommand = 0x495;  // identify frames reach the PC too
constexpr Frame disconnectCommand = 0x494;
constexpr std::uint8_t answerBits = 0x3F;
constexpr bool answers(std::uint8_t byte, Frame command) {
    return (byte & answerBits) == (command & answerBits);
}

// At the slowest rate each high byte received is acknowledged with this.
constexpr int acknowledgedBaud = 9600;
constexpr std::uint8_t highAcknowledge = 0x0D;

constexpr std::uint8_t highMarker = 0x20;
constexpr std::uint8_t lowMarkers = 0xC0;
constexpr std::uint8_t eightBitMarker = 0x80;

enum class ByteForm { sevenBit, eightBit };

class Encoder {
  public:
    static constexpr int maxBytes = 2;
    // Writes the frame's one or two bytes to `bytes` and returns how many.
    int encode(Frame frame, ByteForm form, std::uint8_t* bytes);
    // A new line: the next frame carries its high byte again.
    void restart() { lastHigh = noHigh; }

  private:
    static constexpr int noHigh = -1;
    int lastHigh = noHigh;
};

enum class ByteKind { high, frame, other };

class Decoder {
  public:
    // Takes one received byte. A low byte completes `frame` and tells its
    // form in `form`.
    ByteKind take(std::uint8_t byte, Frame& frame, ByteForm& form);
    void restart() { high = highMarker; }

  private:
    std::uint8_t high = highMarker;
};

}  // namespace wire::bridge
