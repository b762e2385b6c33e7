#include "loop/byte_queue.h"

#include "platform/work_count.h"

namespace loop {

void ByteQueue::reset() {
    full = 0;
    empty = 1;
    putPosition = 0;
    getPosition = 0;
    platform::countWork();
}

int ByteQueue::put(std::uint8_t byte) {
    if (full) {
        return 0;
    }
    empty = 0;
    storage[putPosition] = byte;
    putPosition = (putPosition + 1) % capacity;
    if (putPosition == getPosition) {
        full = 1;
    }
    platform::countWork();
    return 1;
}

int ByteQueue::get(std::uint8_t& place) {
    full = 0;
    if (empty) {
        return 0;
    }
    place = storage[getPosition];
    getPosition = (getPosition + 1) % capacity;
    if (getPosition == putPosition) {
        empty = 1;
    }
    platform::countWork();
    return 1;
}

int ByteQueue::room() const {
    if (full) {
        return 0;
    }
    if (empty) {
        return capacity;
    }
    // Neither full nor empty here, so the positions differ: get at 5 and put at 10 give (5 - 10 +
    // 128) % 128 = 123 free places.
    return (getPosition - putPosition + capacity) % capacity;
}

}  // namespace loop
