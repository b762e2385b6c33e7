// The in-process loop. The peer is the PC's previous and next device: what
// the PC sends reaches the peer at once, and the PC receives what the peer
// has to send. No time and no buffering of its own, so a run is repeatable.
#include "wire/sim_link.h"

#include <cstdio>

namespace wire {

SimLink::SimLink(LoopPeer& loopPeer) : peer(loopPeer) {}

bool SimLink::receive(Frame& frame) {
    return peer.nextFrame(frame);
}

void SimLink::send(Frame frame) {
    peer.frameArrived(frame);
}

void SimLink::idle() {
    peer.idle();
}

int SimLink::nextTurn_ms() const {
    return peer.nextTurn_ms();
}

void SimLink::describe(char* text, int size) const {
    std::snprintf(text, static_cast<std::size_t>(size), "loop: simulated handheld");
}

}  // namespace wire
