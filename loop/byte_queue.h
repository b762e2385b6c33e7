// A ring of exactly 128 bytes with a full and an empty flag. Other parts test
// the flags directly, so they are part of the interface.
#pragma once

#include <cstdint>

namespace loop {

class ByteQueue {
  public:
    static constexpr int capacity = 128;

    void reset();
    // 1 when stored, 0 when the queue was full (nothing changes then).
    int put(std::uint8_t byte);
    // 1 when a byte was taken into `place`, 0 when empty (`place` untouched).
    // Clears the full flag in either case.
    int get(std::uint8_t& place);
    int isFull() const { return full; }
    int isEmpty() const { return empty; }
    // The places still free, for a caller that must put several bytes or none.
    int room() const;

  private:
    std::uint8_t storage[capacity] = {};
    int putPosition = 0;
    int getPosition = 0;
    int full = 0;
    int empty = 1;
};

// Bytes from the loop, and lines the program injects as if received.
extern ByteQueue receiveQueue;
// Bytes the PC sends as talker after SDA: keys, typed commands, file data.
extern ByteQueue sendQueue;
// Answers to SST, SDI and SAI.
extern ByteQueue replyQueue;

}  // namespace loop
