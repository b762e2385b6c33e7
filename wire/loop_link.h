// How frames reach the chip: from the previous device on the loop, and on to
// the next.
#pragma once

#include "wire/frame.h"

namespace wire {

class LoopLink {
  public:
    virtual ~LoopLink() = default;
    // Takes the next frame from the previous device, if one waits.
    virtual bool receive(Frame& frame) = 0;
    // Sends a frame on to the next device. Never blocks.
    virtual void send(Frame frame) = 0;
    // The loop has been quiet for a while: an in-process controller takes its
    // turn; a network link reads what has arrived.
    virtual void idle() {}
    // Milliseconds until the link wants its idle turn although nothing has
    // arrived (an in-process controller's next step, a reconnect); -1: not
    // until input arrives on its wait handles.
    virtual int nextTurn_ms() const { return -1; }
    // Host handles (file descriptors) on which input for this link arrives,
    // so that an idle wait wakes for them. Returns how many were stored.
    virtual int waitHandles(int* handles, int capacity) const {
        (void)handles;
        (void)capacity;
        return 0;
    }
    // Host handles that the link waits to write to (the next device was
    // slow). Returns how many were stored.
    virtual int writeHandles(int* handles, int capacity) const {
        (void)handles;
        (void)capacity;
        return 0;
    }
    // A wait found `handle`, one of the above, with input (or closed) or
    // with room to write: the link reads or writes it without blocking.
    virtual void handleReady(int handle, bool input, bool output) {
        (void)handle;
        (void)input;
        (void)output;
        idle();
    }
    // A short text for the status line: "loop: simulated handheld", "in:
    // connected, out: connecting", ...
    virtual void describe(char* text, int size) const = 0;
};

// A device that the in-process loop joins to the PC: it is both the PC's
// previous and next device. The simulated handheld is one.
class LoopPeer {
  public:
    virtual ~LoopPeer() = default;
    // A frame the PC sent.
    virtual void frameArrived(Frame frame) = 0;
    // The next frame the peer sends to the PC, if it has one.
    virtual bool nextFrame(Frame& frame) = 0;
    // The loop is quiet: the peer may start something (poll for service).
    virtual void idle() = 0;
    // Milliseconds until the peer wants its idle turn although the PC sent
    // nothing; 0: at once; -1: not until a frame arrives.
    virtual int nextTurn_ms() const { return -1; }
};

}  // namespace wire
