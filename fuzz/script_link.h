// A loop link for the loop fuzz targets: frames from the previous device in
// order, and the loop closed or open behind the PC. While it is closed a data
// frame the device sends as talker comes back once, as on a real loop; one
// that came back and is passed on again is taken off by the controller.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>

#include "loop/loop_device.h"
#include "wire/loop_link.h"

namespace fuzzsupport {

class ScriptLink : public wire::LoopLink {
  public:
    bool receive(wire::Frame& frame) override {
        if (waiting.empty()) {
            refill();
        }
        if (waiting.empty()) {
            return false;
        }
        frame = waiting.front().frame;
        lastReturned = waiting.front().returned;
        waiting.pop_front();
        ++taken;
        return true;
    }
    void send(wire::Frame frame) override {
        ++sent;
        if (wire::isIdentify(frame)) {
            ++identifySent;
        }
        const bool talking = loop::device.talkerState >= loop::sendingSendQueue;
        if (closed && talking && wire::isData(frame) && !lastReturned) {
            waiting.push_back({frame, true});
        }
        lastReturned = false;
    }
    void describe(char* text, int size) const override {
        std::snprintf(text, static_cast<std::size_t>(size), "fuzz script");
    }

    // Frames from the previous device.
    void offer(wire::Frame frame) { waiting.push_back({frame, false}); }
    bool hasWaiting() const { return !waiting.empty(); }
    wire::Frame nextWaiting() const { return waiting.front().frame; }

    bool closed = false;
    long identifySent = 0;
    long taken = 0;
    long sent = 0;

  protected:
    // Called when no frame waits: a target may offer the next ones.
    virtual void refill() {}

  private:
    struct Waiting {
        wire::Frame frame;
        bool returned;
    };
    std::deque<Waiting> waiting;
    bool lastReturned = false;
};

}  // namespace fuzzsupport
