/*
 * Turns the shared transfer progress record into one line of text and decides when that line is
 * renewed, sent on or cleared. Each call of update() compares the record's serial and outcome with
 * those last shown, and formats a new line only after a change or a due interval. The line is kept
 * for the status display, and less often also handed to the front end. The result of update()
 * tells the caller whether the kept text changed and needs drawing.
 */
#include "host/transfer_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr double bytesPerKilobyte = 1024.0;
constexpr double millisecondsPerSecond = 1000.0;

// A line longer than its room is cut there: a long name crowds out the
// figures, it never overflows.
[[gnu::format(printf, 3, 4)]] void formatCut(char* text, std::size_t room, const char* format,
                                             ...) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, room, format, values);
    va_end(values);
}

const char* directionName(transfer::Direction direction) {
    return direction == transfer::Direction::upload ? "upload" : "download";
}

}  // namespace

// `size` must be positive for the text to be terminated. The elapsed time is the caller's, so the
// rate is an average over the whole transfer so far, not the current speed.
void describeProgress(const transfer::Progress& progress, std::uint32_t elapsed_ms, char* text,
                      int size) {
    const auto room = static_cast<std::size_t>(size);
    const char* direction = directionName(progress.direction);
    const double seconds = elapsed_ms / millisecondsPerSecond;
    // The first report of a transfer can come at zero elapsed time, where the division has no
    // meaning. 4096 bytes in 2000 ms give 2048 bytes a second, shown as 2.0 KB/s.
    const double rate = seconds > 0 ? progress.bytesDone / seconds : 0.0;
    // Multiplying first keeps the integer division from losing the fraction: 512 of 2048 bytes
    // gives 25, while dividing first would give 0.
    const long percent =
        progress.bytesTotal > 0 ? 100L * progress.bytesDone / progress.bytesTotal : 0;
    switch (progress.outcome) {
        case transfer::Outcome::completed:
            formatCut(text, room, "%s %s: %ld bytes in %.1f s (%.1f KB/s), done", direction,
                      progress.name, static_cast<long>(progress.bytesDone), seconds,
                      rate / bytesPerKilobyte);
            return;
        case transfer::Outcome::failed:
            // Without a total, a count and a percentage would say nothing, so only the failure is
            // named.
            if (progress.bytesTotal == 0) {
                formatCut(text, room, "%s %s: failed", direction, progress.name);
                return;
            }
            formatCut(text, room, "%s %s: %ld of %ld bytes (%ld%%), failed", direction,
                      progress.name, static_cast<long>(progress.bytesDone),
                      static_cast<long>(progress.bytesTotal), percent);
            return;
        case transfer::Outcome::none:
        case transfer::Outcome::running:
            break;
    }
    if (progress.bytesTotal == 0) {
        formatCut(text, room, "%s %s: waiting for the handheld", direction, progress.name);
        return;
    }
    char left[32] = "";
    // With no bytes moved yet there is no estimate, and the division by the rate is avoided;
    // `left` then stays empty.
    if (rate > 0) {
        const double remaining_s = (progress.bytesTotal - progress.bytesDone) / rate;
        // The added half leans the estimate upwards: 3.2 seconds becomes 3.7 and prints as 4.
        std::snprintf(left, sizeof left, ", %.0f s left", remaining_s + 0.5);
    }
    formatCut(text, room, "%s %s: %ld of %ld bytes (%ld%%), %.1f KB/s%s", direction, progress.name,
              static_cast<long>(progress.bytesDone), static_cast<long>(progress.bytesTotal),
              percent, rate / bytesPerKilobyte, left);
}

bool TransferReport::update(std::uint32_t now_ms, frontend::Frontend& frontend) {
    const transfer::Progress& progress = transfer::progress;
    const bool ended = progress.outcome != transfer::Outcome::running;
    // A new serial restarts the clocks and skips the interval test below, so a new transfer shows
    // at once even if the last update was moments ago.
    if (progress.serial != serial) {
        serial = progress.serial;
        begin_ms = now_ms;
        line_ms = now_ms;
        shownOutcome = transfer::Outcome::none;
    } else if (progress.outcome == shownOutcome &&
               (ended || now_ms - status_ms < statusInterval_ms)) {
        // A finished result stays for resultShown_ms and is then cleared. The emptied text makes
        // this true only once, so one redraw is asked for.
        if (ended && text[0] != '\0' && now_ms - ended_ms >= resultShown_ms) {
            text[0] = '\0';
            return true;
        }
        return false;
    }
    if (serial == 0) {
        return false;
    }
    // Taken before shownOutcome is overwritten, which would make every end look already reported.
    const bool endNew = ended && shownOutcome != progress.outcome;
    shownOutcome = progress.outcome;
    status_ms = now_ms;
    char next[textSize];
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967000 to 200
    // is 496 ms.
    describeProgress(progress, now_ms - begin_ms, next, textSize);
    if (endNew) {
        ended_ms = now_ms;
    }
    // An end is sent on at once, whatever the interval; a running transfer waits for
    // lineInterval_ms since the last line or its start.
    if (endNew || (!ended && now_ms - line_ms >= lineInterval_ms)) {
        line_ms = now_ms;
        frontend.progressLine(next);
    }
    if (std::strcmp(next, text) == 0) {
        return false;
    }
    std::memcpy(text, next, sizeof text);
    return true;
}

}  // namespace host
