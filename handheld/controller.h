// The simulated handheld: a loop controller that behaves on the loop as the
// handheld does. Its behaviour is laid out at the top of controller.cpp.
#pragma once

#include "machine/loop_link.h"

namespace handheld {

class Controller : public machine::LoopPeer {
public:
    void frameArrived(machine::Frame frame) override;
    bool nextFrame(machine::Frame& frame) override;
    void idle() override;
};

}  // namespace handheld
