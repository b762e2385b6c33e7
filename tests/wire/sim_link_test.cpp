/*
 * Checks that a SimLink joins the PC side directly to a peer object: receive() draws frames from
 * the peer's nextFrame(), and send() hands them to its frameArrived(). The scripted peer queues
 * what it will send and records what arrives, so both directions can be compared in order.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "wire/sim_link.h"

namespace {

using wire::Frame;

class ScriptedPeer : public wire::LoopPeer {
  public:
    void frameArrived(Frame frame) override { arrived.push_back(frame); }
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
    wire::SimLink link(peer);
    peer.toSend = {wire::readyFrame(0x80), wire::dataFrame('A')};
    Frame frame = 0;
    ASSERT_TRUE(link.receive(frame));
    EXPECT_EQ(frame, wire::readyFrame(0x80));
    ASSERT_TRUE(link.receive(frame));
    EXPECT_EQ(frame, wire::dataFrame('A'));
    EXPECT_FALSE(link.receive(frame));

    link.send(wire::readyFrame(0x81));
    link.send(wire::commandFrame(0x3F));
    // Both frames have arrived by the time send() returns; no idle turn is needed to deliver them.
    EXPECT_EQ(peer.arrived, (std::vector<Frame>{wire::readyFrame(0x81), wire::commandFrame(0x3F)}));

    link.idle();
    EXPECT_EQ(peer.idleTurns, 1);
    int handles[2];
    EXPECT_EQ(link.waitHandles(handles, 2), 0);
    char text[64];
    link.describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "loop: simulated handheld");
}

}  // namespace
