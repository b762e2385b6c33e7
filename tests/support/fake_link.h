// A scripted loop link: frames queued for the chip to take, frames the chip
// sent kept in order.
#pragma once

#include <cstdio>
#include <deque>
#include <vector>

#include "wire/loop_link.h"

namespace testsupport {

class FakeLink : public wire::LoopLink {
  public:
    bool receive(wire::Frame& frame) override {
        ++receiveCalls;
        if (incoming.empty()) {
            return false;
        }
        frame = incoming.front();
        incoming.pop_front();
        return true;
    }
    void send(wire::Frame frame) override { sent.push_back(frame); }
    void idle() override { ++idleCalls; }
    void describe(char* text, int size) const override {
        std::snprintf(text, static_cast<std::size_t>(size), "fake loop");
    }

    std::deque<wire::Frame> incoming;
    std::vector<wire::Frame> sent;
    int receiveCalls = 0;
    int idleCalls = 0;
};

}  // namespace testsupport
