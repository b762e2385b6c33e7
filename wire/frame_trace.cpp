// The trace is line buffered, so a crash or a kill leaves every frame that
// was handled readable, but for what is held back to be folded: a run of idle
// polls and a run of repeats not yet written.
#include "wire/frame_trace.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wire {

namespace {

// A time in whole seconds and microseconds: printed as "%5lld.%06lld" it
// reads as "%12.6f" would print it, without the cost of formatting a double
// on every line.
struct Seconds {
    long long whole;
    long long micro;
};
constexpr std::int64_t microsecondsPerSecond = 1'000'000;
// 12345678 becomes 12 and 345678, printed as "12.345678".
Seconds seconds(std::int64_t at_us) {
    return {.whole = at_us / microsecondsPerSecond, .micro = at_us % microsecondsPerSecond};
}

}  // namespace

std::int64_t TracedLink::steadyClock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

TracedLink::TracedLink(LoopLink& innerLink, const char* path, Clock traceClock)
    : inner(innerLink), clock(traceClock), start_us(traceClock()) {
    file = std::fopen(path, "w");
    if (file == nullptr) {
        error = errno;
        return;
    }
    // Must come before anything is written to the stream.
    std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
}

// The order matters: writing the held polls can still extend or complete a repeat, and
// writeRepeats then writes what is left of it.
TracedLink::~TracedLink() {
    if (file != nullptr) {
        writeHeld();
        writeRepeats();
        std::fclose(file);
    }
}

void TracedLink::formatLine(const char* direction, Frame frame, char* text, int size) {
    char mnemonic[64];
    describeFrame(frame, mnemonic, sizeof mnemonic);
    std::snprintf(text, static_cast<std::size_t>(size), "%-3s %03X %s", direction,
                  static_cast<unsigned>(frame & frameMask), mnemonic);
}

void TracedLink::frameLine(std::int64_t at_us, LineKind kind, Frame frame) {
    take({.kind = kind, .frame = frame, .polls = 0}, {.first_us = at_us, .last_us = at_us});
}

// Every line of the trace comes through here, in the order of its time. What is held back is older
// than `line`, so it is written before `line` is.
void TracedLink::take(Line line, LineTimes times) {
    if (foldIntoRepeat(line, times)) {
        return;
    }
    if (repeats > 0 || matched > 0) {
        writeRepeats();
        // The lines of a repeat begun, now written in full, may be an
        // exchange of their own that this line begins to repeat.
        if (foldIntoRepeat(line, times)) {
            return;
        }
    }
    writeInFull(line, times);
}

// Matches lines one by one against the reference while `matched` counts them. With a reference of
// three lines, the third match sets `matched` back to 0 and adds one to `repeats`. False means the
// line was not taken, and the caller must write it.
bool TracedLink::foldIntoRepeat(Line line, LineTimes times) {
    if (matched == 0) {
        // A repeat begins with an exchange, a frame that follows polls.
        if (line.kind == LineKind::polls || !afterPolls) {
            return false;
        }
        if (beingWritten().length > 0) {
            // The exchange written in full has ended. A longer one than the
            // reference can hold leaves nothing to repeat: a repeat line must
            // always name the lines just above it.
            if (beingWritten().tooLong) {
                exchanges[reference].length = 0;
            } else {
                // The exchange just finished becomes the reference, and the older one's place is
                // cleared for the next. This happens only after a run of polls, so a reference
                // always ends with one.
                reference = 1 - reference;
            }
            beingWritten().length = 0;
            beingWritten().tooLong = false;
        }
    }
    const Exchange& repeated = exchanges[reference];
    // The comparison includes the poll count but not the times: the same frames followed by 40
    // polls instead of 41 are no repeat.
    if (repeated.length == 0 || !(repeated.lines[matched] == line)) {
        return false;
    }
    matchedTimes[matched++] = times;
    afterPolls = line.kind == LineKind::polls;
    if (matched == repeated.length) {
        matched = 0;
        if (repeats == 0) {
            repeatsFirst_us = matchedTimes[0].first_us;
        }
        ++repeats;
        repeatsLast_us = times.last_us;
        // Measured from the start of the first repeat in the run, and only when a repeat is
        // complete, so a "rep" line always stands for whole exchanges.
        if (repeatsLast_us - repeatsFirst_us >= runLine_us) {
            writeRepeats();
        }
    }
    return true;
}

void TracedLink::writeInFull(Line line, LineTimes times) {
    char text[96];
    if (line.kind == LineKind::polls) {
        formatLine("i+o", line.frame, text, sizeof text);
        const Seconds first = seconds(times.first_us);
        const Seconds last = seconds(times.last_us);
        std::fprintf(file, "%5lld.%06lld %s, idle poll %ld times to %lld.%06lld\n", first.whole,
                     first.micro, text, line.polls, last.whole, last.micro);
    } else {
        formatLine(line.kind == LineKind::in ? "in" : "out", line.frame, text, sizeof text);
        const Seconds at = seconds(times.first_us);
        std::fprintf(file, "%5lld.%06lld %s\n", at.whole, at.micro, text);
    }
    Exchange& written = beingWritten();
    // Lines past the capacity still go to the file but are not remembered. `tooLong` keeps the
    // shortened copy from becoming a reference.
    if (written.length < exchangeCapacity) {
        written.lines[written.length++] = line;
    } else {
        written.tooLong = true;
    }
    afterPolls = line.kind == LineKind::polls;
}

void TracedLink::writeRepeats() {
    if (repeats > 0) {
        const Seconds first = seconds(repeatsFirst_us);
        const Seconds last = seconds(repeatsLast_us);
        std::fprintf(file, "%5lld.%06lld rep %d lines above, %ld time%s to %lld.%06lld\n",
                     first.whole, first.micro, exchanges[reference].length, repeats,
                     repeats == 1 ? "" : "s", last.whole, last.micro);
        repeats = 0;
    }
    // `matched` is cleared first because these lines are now written in full and no longer part of
    // a repeat. Writing them also records them as a new exchange, which may become the next
    // reference.
    const int begun = matched;
    matched = 0;
    for (int index = 0; index < begun; ++index) {
        writeInFull(exchanges[reference].lines[index], matchedTimes[index]);
    }
}

void TracedLink::writeRun() {
    // A single poll is written as its two frames, so it does not count as a run of polls and no
    // exchange can begin after it.
    if (runCount == 1) {
        frameLine(runFirst_us, LineKind::in, runFrame);
        frameLine(runLast_us, LineKind::out, runFrame);
    } else if (runCount > 1) {
        take({.kind = LineKind::polls, .frame = runFrame, .polls = runCount},
             {.first_us = runFirst_us, .last_us = runLast_us});
    }
    runCount = 0;
}

void TracedLink::writeHeld() {
    // The run goes first, since its polls passed before the one still waiting.
    writeRun();
    if (pollArrived) {
        pollArrived = false;
        frameLine(arrived_us, LineKind::in, arrived);
    }
}

bool TracedLink::receive(Frame& frame) {
    if (!inner.receive(frame)) {
        return false;
    }
    if (file == nullptr) {
        return true;
    }
    const std::int64_t at = now_us();
    // The earlier poll was never sent on, so it is written as a plain incoming frame before this
    // one is handled.
    if (pollArrived) {
        writeHeld();
    }
    // Only held for now: whether it is an idle poll shows when `send` gets the next frame.
    if (isIdentify(frame)) {
        pollArrived = true;
        arrived = frame;
        arrived_us = at;
    } else {
        writeHeld();
        frameLine(at, LineKind::in, frame);
    }
    return true;
}

void TracedLink::send(Frame frame) {
    if (file != nullptr) {
        const std::int64_t at = now_us();
        // A poll counts as idle only when it goes on unchanged. If a service request bit was added
        // on the way, the frames differ and both are written in full.
        if (pollArrived && frame == arrived) {
            pollArrived = false;
            // The run is closed before this poll is counted, so the poll begins the next one. A
            // run holds one frame value and ends with the first poll sent ten seconds or more
            // after it began.
            if (runCount > 0 && (frame != runFrame || at - runFirst_us >= runLine_us)) {
                writeRun();
            }
            if (runCount == 0) {
                runFrame = frame;
                runFirst_us = arrived_us;
            }
            ++runCount;
            runLast_us = at;
        } else {
            writeHeld();
            frameLine(at, LineKind::out, frame);
        }
    }
    inner.send(frame);
}

// Nothing is written from here: the ten seconds are checked only as frames pass.
void TracedLink::idle() {
    inner.idle();
}

int TracedLink::nextTurn_ms() const {
    return inner.nextTurn_ms();
}

int TracedLink::waitHandles(int* handles, int capacity) const {
    return inner.waitHandles(handles, capacity);
}

int TracedLink::writeHandles(int* handles, int capacity) const {
    return inner.writeHandles(handles, capacity);
}

void TracedLink::handleReady(int handle, bool input, bool output) {
    inner.handleReady(handle, input, output);
}

void TracedLink::describe(char* text, int size) const {
    inner.describe(text, size);
    if (file == nullptr) {
        const std::size_t used = std::strlen(text);
        const char suffix[] = ", trace: cannot write";
        // `sizeof suffix` counts the NUL, so the text stays terminated. A suffix that does not fit
        // is left out whole.
        if (used + sizeof suffix <= static_cast<std::size_t>(size)) {
            std::memcpy(text + used, suffix, sizeof suffix);
        }
    }
}

}  // namespace wire
