// Transfers that wait on the queues while serving the loop; a key pressed at
// the PC aborts them with the transfer-aborted code, and so does an interface
// clear from the handheld.
#pragma once

#include <cstdint>

namespace loop {

// Take exactly `count` bytes from the receive queue into `buffer`.
void readBytes(std::uint8_t* buffer, std::int16_t count);
// Put exactly `count` bytes of `buffer` into the send queue.
void writeBytes(const std::uint8_t* buffer, std::int16_t count);
// Take `count` bytes from the receive queue and discard them.
void drainBytes(std::int32_t count);

// Marks a transfer as running while it lives: an interface clear then means
// that the handheld has gone away, and aborts the transfer. Scopes nest.
class TransferScope {
  public:
    TransferScope();
    ~TransferScope();
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

  private:
    int outer;
};

// The waiting of a transfer, for work that takes long without the queues
// (reading through a long file): each pass serves the loop, and the
// keyboard is looked at on the first pass and every 200th after it.
class TransferWait {
  public:
    void pass();

  private:
    TransferScope scope;
    int keyboardCountdown = 0;
};

// A key pressed at the PC aborts the wait that looks for it with the
// transfer-aborted code. The whole key is taken: the rest of a key that sends
// several bytes would otherwise reach the handheld as a key of its own.
void abortOnKey();

}  // namespace loop
