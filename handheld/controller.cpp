#include "handheld/controller.h"

namespace handheld {

void Controller::frameArrived(machine::Frame frame) { (void)frame; }

bool Controller::nextFrame(machine::Frame& frame) {
    (void)frame;
    return false;
}

void Controller::idle() {}

}  // namespace handheld
