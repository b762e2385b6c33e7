/*
 * Runs SimLink against a scripted peer. Frames queued in toSend come out of receive in order,
 * frames given to send land in arrived, and idle reaches the peer as a counted turn, so both
 * directions can be checked from the peer's own members.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "machine/sim_link.h"

namespace {

using machine::Frame;

class ScriptedPeer : public machine::LoopPeer {
  public:
    void frameArrived(Frame frame) override { arrived.push_back(frame); }
    // On an empty queue frame is left untouched and the result is false; the test expects receive
    // to return false then too, once both scripted frames are gone.
    bool nextFrame(Frame& frame) override {
        if (toSend.empty()) {
            return false;
        }
        frame = toSend.front();
        toSend.pop_front();
        return true;
    }
    void idle() override { ++idleTurns; }

    std::vector<Frame> arrived;
    std::deque<Frame> toSend;
    int idleTurns = 0;
};

TEST(SimLink, JoinsThePcToItsPeerBothWays) {
    ScriptedPeer peer;
    machine::SimLink link(peer);
    peer.toSend = {machine::readyFrame(0x80), machine::dataFrame('A')};
    Frame frame = 0;
    ASSERT_TRUE(link.receive(frame));
    EXPECT_EQ(frame, machine::readyFrame(0x80));
    ASSERT_TRUE(link.receive(frame));
    EXPECT_EQ(frame, machine::dataFrame('A'));
    EXPECT_FALSE(link.receive(frame));

    link.send(machine::readyFrame(0x81));
    link.send(machine::commandFrame(0x3F));
    EXPECT_EQ(peer.arrived,
              (std::vector<Frame>{machine::readyFrame(0x81), machine::commandFrame(0x3F)}));

    link.idle();
    EXPECT_EQ(peer.idleTurns, 1);
    int handles[2];
    EXPECT_EQ(link.waitHandles(handles, 2), 0);
    char text[64];
    link.describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "loop: simulated handheld");
}

}  // namespace
