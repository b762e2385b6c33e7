// The loop interface chip behind the I/O ports. Register map and rules are at
// the top of chip.cpp.
#pragma once

#include <cstdint>

#include "machine/loop_link.h"

namespace machine {

// Told when the program has read R1 many times in a row with nothing to do.
class IdleHandler {
public:
    virtual ~IdleHandler() = default;
    virtual void onIdle() = 0;
};

class Chip {
public:
    explicit Chip(LoopLink& link);

    void reset();
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    void setIdleHandler(IdleHandler* handler) { idleHandler = handler; }

    // Observations for the status line.
    int loopAddress() const;  // R4, 0x1F when none
    bool inReset() const;

private:
    LoopLink& link;
    IdleHandler* idleHandler = nullptr;
    // The chip's registers and held frame; laid out by chip.cpp.
    std::uint8_t registers[8] = {};
};

}  // namespace machine
