#include "loop/blocking_transfer.h"

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"

namespace loop {

namespace {

constexpr int keyboardLookInterval = 200;

// The one loop behind the three transfers. `step` tries one queue operation
// for the byte with the given index and says whether it succeeded.
template <typename Step>
void transfer(std::int32_t count, Step step) {
    TransferWait wait;
    std::int32_t transferred = 0;
    while (transferred < count) {
        wait.pass();
        if (step(transferred)) {
            ++transferred;
        }
    }
}

}  // namespace

TransferScope::TransferScope() : outer(device.transferRunning) {
    device.transferRunning = 1;
}

TransferScope::~TransferScope() {
    // Puts back the value found, so the end of an inner scope leaves the flag set for the outer
    // one.
    device.transferRunning = outer;
}

void TransferWait::pass() {
    // The countdown starts at 0, so pass 1 looks and sets 200; pass 200 brings it back to 0, and
    // pass 201 looks again.
    if (keyboardCountdown == 0) {
        keyboardCountdown = keyboardLookInterval;
        abortOnKey();
    }
    servicePoll();
    --keyboardCountdown;
}

void abortOnKey() {
    if (platform::readKeyNoWait() != 0) {
        platform::discardRestOfKey();
        core::abortToMainLoop(core::abortTransfer);
    }
}

void readBytes(std::uint8_t* buffer, std::int16_t count) {
    transfer(count, [buffer](std::int32_t index) { return receiveQueue.get(buffer[index]) != 0; });
}

void writeBytes(const std::uint8_t* buffer, std::int16_t count) {
    transfer(count, [buffer](std::int32_t index) { return sendQueue.put(buffer[index]) != 0; });
}

void drainBytes(std::int32_t count) {
    std::uint8_t scratch = 0;
    transfer(count, [&scratch](std::int32_t) { return receiveQueue.get(scratch) != 0; });
}

}  // namespace loop
