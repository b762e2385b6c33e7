// What the handheld tells its user besides the display; the standalone
// program prints it.
#pragma once

#include <cstdint>

namespace handheld {

class Observer {
  public:
    virtual ~Observer() = default;
    // The keys read from the device at `address` in one read.
    virtual void keysRead(int address, const std::uint8_t* keys, int count) = 0;
    // Every byte of display output, also while no PC can show it.
    virtual void displayed(std::uint8_t byte) = 0;
    // A line about the loop: set-up, transfers, failures.
    virtual void note(const char* text) = 0;
    // A command line has run to its end; `error` is null when it succeeded.
    virtual void commandEnded(const char* line, const char* error) {
        (void)line;
        (void)error;
    }
};

}  // namespace handheld
