/*
 * Checks the ring of bytes that stands between the loop and the transfers: order, the limit of 128
 * bytes, the count of free places and the reset. `put` and `get` return 1 when they moved a byte
 * and 0 when the queue was full or empty, and the tests go by these results. Each test makes its
 * own queue, so none depends on another.
 */
#include "loop/byte_queue.h"

#include <gtest/gtest.h>

namespace {

using loop::ByteQueue;

TEST(ByteQueue, StartsEmptyAndGetLeavesThePlaceUnwritten) {
    ByteQueue queue;
    // A value the queue was never given, so a `get` that wrote to the place in spite of failing
    // would be seen.
    std::uint8_t place = 0xA5;
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.isFull());
    EXPECT_EQ(queue.get(place), 0);
    EXPECT_EQ(place, 0xA5);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(ByteQueue, HoldsExactly128BytesThenRefusesUntilOneIsTaken) {
    ByteQueue queue;
    for (int i = 0; i < ByteQueue::capacity; ++i) {
        ASSERT_EQ(queue.put(static_cast<std::uint8_t>(i)), 1) << "byte " << i;
        EXPECT_FALSE(queue.isEmpty());
    }
    EXPECT_TRUE(queue.isFull());
    // A full queue refuses the new byte instead of overwriting the oldest. The zero taken next is
    // the first byte put in.
    EXPECT_EQ(queue.put(0xEE), 0);

    std::uint8_t place = 0;
    ASSERT_EQ(queue.get(place), 1);
    EXPECT_EQ(place, 0);
    EXPECT_FALSE(queue.isFull());
    EXPECT_EQ(queue.put(0xEE), 1);
    EXPECT_TRUE(queue.isFull());

    // The refused byte was never stored: the ring holds 1..127 then 0xEE.
    for (int i = 1; i < ByteQueue::capacity; ++i) {
        ASSERT_EQ(queue.get(place), 1);
        EXPECT_EQ(place, i);
    }
    ASSERT_EQ(queue.get(place), 1);
    EXPECT_EQ(place, 0xEE);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(ByteQueue, RoomCountsTheFreePlacesAcrossTheWrap) {
    ByteQueue queue;
    EXPECT_EQ(queue.room(), ByteQueue::capacity);
    std::uint8_t place = 0;
    // Put and get positions move past the wrap a few times.
    for (int step = 0; step < 3 * ByteQueue::capacity; ++step) {
        const int before = queue.room();
        // Two puts and one get in three steps leave one more byte in the queue. After 127 such
        // rounds it holds 127, so in the last round the first put fills it and the second is
        // refused, which takes the branch for a queue without room.
        if (step % 3 == 2) {
            ASSERT_EQ(queue.get(place), 1);
            EXPECT_EQ(queue.room(), before + 1);
        } else if (queue.put(0x55) == 1) {
            EXPECT_EQ(queue.room(), before - 1);
        } else {
            EXPECT_EQ(before, 0);
            EXPECT_TRUE(queue.isFull());
        }
    }
    while (queue.put(0x55) == 1) {
    }
    EXPECT_EQ(queue.room(), 0);
    ASSERT_EQ(queue.get(place), 1);
    EXPECT_EQ(queue.room(), 1);
}

TEST(ByteQueue, KeepsOrderAcrossTheWrap) {
    ByteQueue queue;
    std::uint8_t place = 0;
    // Move both positions to near the end of the storage.
    for (int i = 0; i < 120; ++i) {
        queue.put(0);
        queue.get(place);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(queue.put(static_cast<std::uint8_t>(100 + i)), 1);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(queue.get(place), 1);
        EXPECT_EQ(place, 100 + i);
    }
    EXPECT_TRUE(queue.isEmpty());
}

TEST(ByteQueue, GetOnAFullQueueClearsTheFullFlagEvenWhenNothingElseChanges) {
    ByteQueue queue;
    for (int i = 0; i < ByteQueue::capacity; ++i) {
        queue.put(1);
    }
    std::uint8_t place = 0;
    queue.get(place);
    // One byte less than full is neither full nor empty; both answers must be right after the same
    // `get`.
    EXPECT_FALSE(queue.isFull());
    EXPECT_FALSE(queue.isEmpty());
}

TEST(ByteQueue, ResetEmptiesAFullQueue) {
    ByteQueue queue;
    for (int i = 0; i < ByteQueue::capacity; ++i) {
        queue.put(1);
    }
    queue.reset();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.isFull());
    // The 7 comes out first, so none of the 128 old bytes is left in front of it.
    EXPECT_EQ(queue.put(7), 1);
    std::uint8_t place = 0;
    ASSERT_EQ(queue.get(place), 1);
    EXPECT_EQ(place, 7);
}

}  // namespace
