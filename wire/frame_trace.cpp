// The trace is line buffered, so a crash or a kill leaves every frame that
// was handled readable, but for a run of idle polls not yet written.
#include "wire/frame_trace.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wire {

namespace {

// Passes frames through to the inner link and writes each one to a text file as it goes by.
// Identify frames are held back instead: receive() remembers one, and send() counts it into a run
// if the same frame goes out again. Any other traffic first writes out what is held, so lines stay
// in time order. With no open file, frames still pass but nothing is formatted or held.
constexpr double microsecondsPerSecond = 1e6;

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
    // Must come before the first output on the stream; line buffering hands each finished line to
    // the system at its newline.
    std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
}

TracedLink::~TracedLink() {
    if (file != nullptr) {
        // A run still being counted exists only in memory and would be missing from the file
        // without this.
        writeHeld();
        std::fclose(file);
    }
}

void TracedLink::formatLine(const char* direction, Frame frame, char* text, int size) {
    char mnemonic[64];
    describeFrame(frame, mnemonic, sizeof mnemonic);
    std::snprintf(text, static_cast<std::size_t>(size), "%-3s %03X %s", direction,
                  static_cast<unsigned>(frame & frameMask), mnemonic);
}

// Needs an open file; receive(), send() and the destructor check that before anything leads here.
void TracedLink::trace(std::int64_t at_us, const char* direction, Frame frame) {
    char line[96];
    formatLine(direction, frame, line, sizeof line);
    std::fprintf(file, "%12.6f %s\n", static_cast<double>(at_us) / microsecondsPerSecond, line);
}

// A single poll gets ordinary in and out lines with their own times; only two or more are folded
// into one. A count of 0 writes nothing.
void TracedLink::writeRun() {
    if (runCount == 1) {
        trace(runFirst_us, "in", runFrame);
        trace(runLast_us, "out", runFrame);
    } else if (runCount > 1) {
        char line[96];
        formatLine("i+o", runFrame, line, sizeof line);
        std::fprintf(file, "%12.6f %s, idle poll %ld times to %.6f\n",
                     static_cast<double>(runFirst_us) / microsecondsPerSecond, line, runCount,
                     static_cast<double>(runLast_us) / microsecondsPerSecond);
    }
    runCount = 0;
}

void TracedLink::writeHeld() {
    writeRun();
    if (pollArrived) {
        pollArrived = false;
        trace(arrived_us, "in", arrived);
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
    // The earlier poll was never sent on unchanged, so it is written as a lone "in" line before
    // its slot is reused.
    if (pollArrived) {
        writeHeld();
    }
    if (isIdentify(frame)) {
        pollArrived = true;
        arrived = frame;
        arrived_us = at;
    } else {
        writeHeld();
        trace(at, "in", frame);
    }
    return true;
}

void TracedLink::send(Frame frame) {
    if (file != nullptr) {
        const std::int64_t at = now_us();
        if (pollArrived && frame == arrived) {
            pollArrived = false;
            // Checked only when a poll goes out: with a run begun at 2.0 s, a poll sent on at 12.0
            // s writes the old run and starts a new one with count 1.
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
            trace(at, "out", frame);
        }
    }
    inner.send(frame);
}

void TracedLink::idle() {
    inner.idle();
}

int TracedLink::nextTurn_ms() const {
    return inner.nextTurn_ms();
}

int TracedLink::waitHandles(int* handles, int capacity) const {
    return inner.waitHandles(handles, capacity);
}

int TracedLink::streamHandles(int* handles, int capacity) const {
    return inner.streamHandles(handles, capacity);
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
        // The suffix size includes its NUL: a text of 24 characters needs a buffer of at least 24
        // + 22 = 46, otherwise it stays as it was.
        if (used + sizeof suffix <= static_cast<std::size_t>(size)) {
            std::memcpy(text + used, suffix, sizeof suffix);
        }
    }
}

}  // namespace wire
