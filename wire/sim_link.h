// The in-process loop: the PC and one peer device (the simulated handheld),
// each the other's previous and next device. Deterministic.
#pragma once

#include "wire/loop_link.h"

namespace wire {

class SimLink : public LoopLink {
  public:
    explicit SimLink(LoopPeer& peer);

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int nextTurn_ms() const override;
    void describe(char* text, int size) const override;

  private:
    LoopPeer& peer;
};

}  // namespace wire
