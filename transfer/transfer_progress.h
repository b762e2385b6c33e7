// How far the file transfer in hand has come, kept by the transfers for
// whoever shows it: what moves, under which name, how many bytes of how many,
// and how it ended. Program-wide, like the rest of the program's state.
#pragma once

#include <cstdint>

namespace transfer {

enum class Direction : std::uint8_t { upload, download };
enum class Outcome : std::uint8_t { none, running, completed, failed };

struct Progress {
    static constexpr int nameSize = 96;

    Direction direction = Direction::upload;
    Outcome outcome = Outcome::none;
    // Counts the transfers begun, so that a reader tells one from the next.
    std::uint32_t serial = 0;
    // Bytes of the file on the loop, its header included; the total is 0
    // until the header has told it.
    std::int32_t bytesDone = 0;
    std::int32_t bytesTotal = 0;
    char name[nameSize] = "";
};

extern Progress progress;

void beginProgress(Direction direction, const char* name);
// The file's name as it is known once its header has come.
void nameProgress(const char* name);
void setProgressTotal(std::int32_t bytes);
// Bytes moved by a running transfer; nothing while none runs.
void addProgress(std::int32_t bytes);
// The running transfer ends; nothing happens when none runs.
void endProgress(Outcome outcome);

inline bool transferRunning() {
    return progress.outcome == Outcome::running;
}

}  // namespace transfer
