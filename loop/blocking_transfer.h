// Transfers that wait on the queues while serving the loop; a key pressed at
// the PC aborts them with the transfer-aborted code.
#pragma once

#include <cstdint>

namespace loop {

// Take exactly `count` bytes from the receive queue into `buffer`.
void readBytes(std::uint8_t* buffer, std::int16_t count);
// Put exactly `count` bytes of `buffer` into the send queue.
void writeBytes(const std::uint8_t* buffer, std::int16_t count);
// Take `count` bytes from the receive queue and discard them.
void drainBytes(std::int32_t count);

}  // namespace loop
