// A link that writes every frame in and out of another link to a text file,
// each line with its time (seconds since the trace began, to the
// microsecond), direction, class, byte and mnemonic. An idle poll (an
// identify frame that comes in and goes on unchanged) repeated is one line
// with its count, written when something else passes or every ten seconds,
// so that an idle loop adds a few lines a minute.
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

    TracedLink(LoopLink& inner, const char* path, Clock clock = steadyClock_us);
    ~TracedLink() override;

    TracedLink(const TracedLink&) = delete;
    TracedLink& operator=(const TracedLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int nextTurn_ms() const override;
    int waitHandles(int* handles, int capacity) const override;
    int streamHandles(int* handles, int capacity) const override;
    int writeHandles(int* handles, int capacity) const override;
    void handleReady(int handle, bool input, bool output) override;
    void describe(char* text, int size) const override;

    bool writing() const { return file != nullptr; }
    // The errno of the failed open, 0 while writing.
    int openError() const { return error; }

    // One trace line without its time and line end: "in  421 CMD LAD 1".
    static void formatLine(const char* direction, Frame frame, char* text, int size);

  private:
    std::int64_t now_us() const { return clock() - start_us; }
    void trace(std::int64_t at_us, const char* direction, Frame frame);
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
};

}  // namespace wire
