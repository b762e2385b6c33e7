// What the machine does when the program has polled the chip many times in a
// row with nothing to do: show the screen, wait briefly for key or link input
// (waking at once when either comes), and give an in-process controller its
// turn.
#pragma once

#include "machine/chip.h"

namespace host {

class Machine;

class IdleWait : public machine::IdleHandler {
  public:
    // `timeout_ms` 0 never sleeps (tests).
    IdleWait(Machine& machine, int timeout_ms);
    void onIdle() override;

  private:
    Machine& machine;
    int timeout_ms;
};

}  // namespace host
