// The handheld's step engine: it works through a plan of steps, one frame out
// at a time, and goes on when the frame, or the talker's answer to it, has
// come round the loop. What a step is for is its planner's business: the
// engine hands every answer back to the planner named in the step.
#pragma once

#include <cstdint>

#include "handheld/ring.h"
#include "wire/frame.h"

namespace handheld {

enum class StepKind : std::uint8_t {
    send,    // one frame, done when it is back
    talk,    // a ready frame to the talker; its data until ETO or ETE
    stream,  // data frames, each byte asked of the planner, until it has none
    wait,    // for `address` idle ticks, at least one
    decide,  // a decision once the steps before are done
};

struct Step {
    StepKind kind = StepKind::send;
    std::uint8_t purpose = 0;  // the planner's own tag
    std::uint8_t address = 0;
    wire::Frame frame = 0;
    bool scripted = false;  // planned from outside the handheld
};

// What planned the steps hears of them here.
class StepPlanner {
  public:
    virtual ~StepPlanner() = default;
    // A send step's frame came back as `returned`.
    virtual void sent(const Step& step, wire::Frame returned) = 0;
    // A talker's data byte, the `index`th of the step.
    virtual void talkByte(const Step& step, std::uint8_t byte, int index) = 0;
    // The talker ended: `answered` is false when the ready frame came back
    // as it was sent (nobody talked); `count` data bytes came.
    virtual void talked(const Step& step, bool answered, int count) = 0;
    // The stream's byte at `index`, or -1 at its end.
    virtual int streamByte(const Step& step, int index) = 0;
    virtual void decide(const Step& step) = 0;
    // A frame came back with the service-request bit.
    virtual void serviceRequested() = 0;
    // A frame could not go out: nothing takes the frames.
    virtual void frameLost() = 0;
};

class StepEngine {
  public:
    static constexpr int planCapacity = 96;

    explicit StepEngine(StepPlanner& owner) : planner(owner) {}

    void reset();

    // Plans a step after those planned; false when the plan is full.
    bool add(const Step& next) { return plan.push(next); }
    void add(StepKind kind, std::uint8_t purpose = 0, wire::Frame frame = 0, int address = 0);
    void addCommand(std::uint8_t byte) { add(StepKind::send, 0, wire::commandFrame(byte)); }

    // Starts planned steps until one is under way or the plan is empty.
    void startPlanned();
    // Nothing under way and nothing planned.
    bool idle() const { return !active && plan.empty(); }
    bool underWay() const { return active; }
    bool planned() const { return !plan.empty(); }
    // A frame of the step under way is out and has not come back.
    bool awaiting() const { return active && waitingFrame; }
    const Step& current() const { return step; }

    // A frame from the loop. False when it belonged to no step.
    bool frameArrived(wire::Frame frame);
    bool nextFrame(wire::Frame& frame);
    // An idle tick: a wait step ends. Gives the ticks the frame out has
    // been away, 0 when none is out.
    int tick();
    // Gives the plan up. A talker that was talking may go on: its frames are
    // passed on until it ends, so that it can finish.
    void abandon();

  private:
    void start(const Step& next);
    void finish();
    void emit(wire::Frame frame);
    void stray(wire::Frame frame);
    void noticeRequest(wire::Frame frame);
    void sendStreamByte();

    StepPlanner& planner;
    Ring<wire::Frame, 64> out;
    Ring<Step, planCapacity> plan;
    Step step;
    bool active = false;
    bool waitingFrame = false;
    int quietTicks = 0;
    int streamIndex = 0;
    int talkCount = 0;
    int waitLeft = 0;
    bool talkerAbandoned = false;
};

}  // namespace handheld
