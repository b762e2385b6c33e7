// A link that writes every frame in and out of another link to a text file,
// each line with its time (seconds since the trace began, to the
// microsecond), direction, class, byte and mnemonic. Two kinds of repeat are
// folded, so that an idle loop adds a few lines a minute:
//   - an idle poll (an identify frame that comes in and goes on unchanged)
//     repeated is one "i+o" line with its count;
//   - an exchange (the lines from a frame that follows idle polls up to the
//     next such frame) that repeats the exchange just written in full, line
//     for line and with as many idle polls, is held back; a run of such
//     repeats is one "rep" line with its count, as a status poll every
//     second between idle polls.
// Both are written when something else passes or every ten seconds, with
// their first and last time; every frame can be had back from the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/loop_link.h"

namespace wire {

class TracedLink : public LoopLink {
  public:
    // When the file cannot be written, passes frames on untraced and says so
    // in its description; `writing` and `openError` tell the owner.
    // Microseconds on a clock that never goes back.
    using Clock = std::int64_t (*)();
    static std::int64_t steadyClock_us();
    static constexpr std::int64_t runLine_us = 10'000'000;
    // The longest exchange, in lines written in full, whose repeats fold.
    static constexpr int exchangeCapacity = 32;

    TracedLink(LoopLink& inner, const char* path, Clock clock = steadyClock_us);
    ~TracedLink() override;

    TracedLink(const TracedLink&) = delete;
    TracedLink& operator=(const TracedLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int nextTurn_ms() const override;
    int waitHandles(int* handles, int capacity) const override;
    int writeHandles(int* handles, int capacity) const override;
    void handleReady(int handle, bool input, bool output) override;
    void describe(char* text, int size) const override;

    bool writing() const { return file != nullptr; }
    // The errno of the failed open, 0 while writing.
    int openError() const { return error; }

    // One trace line without its time and line end: "in  421 CMD LAD 1".
    static void formatLine(const char* direction, Frame frame, char* text, int size);

  private:
    // A line of the trace as written in full, without its times.
    enum class LineKind : std::uint8_t { in, out, polls };
    struct Line {
        LineKind kind;
        Frame frame;
        long polls;  // in a line of `polls`
        bool operator==(const Line&) const = default;
    };
    struct LineTimes {
        std::int64_t first_us;
        std::int64_t last_us;
    };
    struct Exchange {
        Line lines[exchangeCapacity];
        int length = 0;
        bool tooLong = false;
    };

    std::int64_t now_us() const { return clock() - start_us; }
    Exchange& beingWritten() { return exchanges[1 - reference]; }
    void frameLine(std::int64_t at_us, LineKind kind, Frame frame);
    // Folds the line into a repeat of the reference exchange or writes it.
    void take(Line line, LineTimes times);
    bool foldIntoRepeat(Line line, LineTimes times);
    void writeInFull(Line line, LineTimes times);
    // Writes the run of repeats, then a repeat begun, in full.
    void writeRepeats();
    // Writes what is held back: the run of polls, then a poll still on its
    // way in.
    void writeHeld();
    void writeRun();

    LoopLink& inner;
    Clock clock;
    std::int64_t start_us;
    std::FILE* file = nullptr;
    int error = 0;

    // An identify frame that came in, until it is seen going on.
    bool pollArrived = false;
    Frame arrived = 0;
    std::int64_t arrived_us = 0;
    // The run of identical polls in and out.
    long runCount = 0;
    Frame runFrame = 0;
    std::int64_t runFirst_us = 0;
    std::int64_t runLast_us = 0;

    // The exchange being written in full, and the one before it, the
    // reference, whose repeats fold. A reference of no lines folds nothing.
    Exchange exchanges[2];
    int reference = 0;
    bool afterPolls = false;  // the last line taken was a run of polls
    // The lines of the reference matched so far by a repeat, and their times.
    int matched = 0;
    LineTimes matchedTimes[exchangeCapacity] = {};
    // The run of whole repeats.
    long repeats = 0;
    std::int64_t repeatsFirst_us = 0;
    std::int64_t repeatsLast_us = 0;
};

}  // namespace wire
