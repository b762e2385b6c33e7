/*
 * Updates the shared progress record: a begin resets the counts and raises the serial, and bytes
 * are added until the transfer ends.
 */
#include "transfer/transfer_progress.h"

#include <cstdio>

namespace transfer {

void beginProgress(Direction direction, const char* name) {
    progress.direction = direction;
    progress.outcome = Outcome::running;
    ++progress.serial;
    progress.bytesDone = 0;
    progress.bytesTotal = 0;
    nameProgress(name);
}

void nameProgress(const char* name) {
    // Longer names are cut to 95 characters, and the terminator is always written.
    std::snprintf(progress.name, sizeof progress.name, "%s", name);
}

void setProgressTotal(std::int32_t bytes) {
    progress.bytesTotal = bytes;
}

void addProgress(std::int32_t bytes) {
    if (transferRunning()) {
        progress.bytesDone += bytes;
    }
}

void endProgress(Outcome outcome) {
    // The first outcome stands: a failure reported after completion changes nothing.
    if (transferRunning()) {
        progress.outcome = outcome;
        if (outcome == Outcome::completed) {
            // What the queues still hold is on its way.
            progress.bytesDone = progress.bytesTotal;
        }
    }
}

}  // namespace transfer
