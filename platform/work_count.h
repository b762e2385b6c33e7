// Work the program does besides polling the chip: every byte through its
// queues, every file read and write, every byte of console output. The host
// looks at it after each port read to tell a program at work from one that
// only polls, so it is one plain counter that the work bumps, not a question
// asked of each part on every read.
#pragma once

namespace platform {

inline long workCount = 0;

inline void countWork() {
    ++workCount;
}

}  // namespace platform
