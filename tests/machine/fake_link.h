// A scripted loop link: frames queued for the chip to take, frames the chip
// sent kept in order.
#pragma once

#include <cstdio>
#include <deque>
#include <vector>

#include "machine/loop_link.h"

namespace testsupport {

class FakeLink : public machine::LoopLink {
  public:
    bool receive(machine::Frame& frame) override {
        ++receiveCalls;
        if (incoming.empty()) {
            return false;
        }
        frame = incoming.front();
        incoming.pop_front();
        return true;
    }
    void send(machine::Frame frame) override { sent.push_back(frame); }
    void idle() override { ++idleCalls; }
    void describe(char* text, int size) const override {
        std::snprintf(text, static_cast<std::size_t>(size), "fake loop");
    }

    std::deque<machine::Frame> incoming;
    std::vector<machine::Frame> sent;
    int receiveCalls = 0;
    int idleCalls = 0;
};

}  // namespace testsupport
