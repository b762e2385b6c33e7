// The loop interface chip behind the I/O ports. Register map and rules are at
// the top of chip.cpp.
#pragma once

#include <cstdint>

#include "wire/loop_link.h"

namespace machine {

class Chip {
  public:
    explicit Chip(wire::LoopLink& link);

    void reset();
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // R1 reads in a row in which no frame went in or out: the program is
    // waiting for the loop, and its host may rest. It stops growing at
    // maxQuietReads.
    int quietReads() const { return state.quietCount; }
    static constexpr int maxQuietReads = 1 << 30;

    // Observations for the status line.
    int loopAddress() const;  // R4, 0x1F when none
    bool inReset() const;
    // A received frame waits in R2 for the program's answer.
    bool holdsFrame() const { return state.holding; }

  private:
    bool canTakeFrame() const;
    bool heldDataUnanswered() const;
    void lookPastHeldData();
    void takeFrame();
    void arrive(wire::Frame frame);
    void hold(wire::Frame frame);
    void pass(wire::Frame frame);
    void sendOut(wire::Frame frame);
    wire::Frame answerParallelPoll(wire::Frame frame) const;
    std::uint8_t readStatus();
    std::uint8_t readByte();
    void writeControl(std::uint8_t value);
    void writeByte(std::uint8_t value);

    wire::LoopLink& link;
    struct State {
        // R0, R3, R4 and R6 as last written; R1's written class; R2 as last read.
        std::uint8_t registers[8] = {};
        bool classWritten = false;  // R1 written since the last R2 write

        bool holding = false;  // a received frame waits in R2
        wire::Frame held = 0;
        int heldReads = 0;         // R1 reads that showed the held frame
        bool lookedAhead = false;  // the next frame from the link waits here
        wire::Frame nextFrame = 0;
        std::uint8_t lastHeldClass = 0;  // R1 class bits of the last held frame
        bool interfaceClear = false;
        bool returnedDifferent = false;
        bool outputReady = true;
        bool awaitingReturn = false;  // an originated data frame is out
        wire::Frame sent = 0;
        bool carriedRequest = false;  // the returned frame carried a service request

        bool moved = false;  // a frame went in or out since the last R1 read
        int quietCount = 0;
    };
    State state;
};

}  // namespace machine
