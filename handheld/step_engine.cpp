/*
 * Works through the queued plan one step at a time. startPlanned() begins a step, nextFrame()
 * hands its frames out, and frameArrived() takes what comes back, ends or continues the step and
 * tells the planner. Send, talk and decide steps end before the planner hears of it, so its
 * callbacks find the engine free and may add to the plan. tick() only measures how long a frame
 * has been away; giving up is left to the caller of abandon().
 */
#include "handheld/step_engine.h"

namespace handheld {

namespace {

namespace frames = wire::frames;

// Only the class is compared, since the byte may change on the way: an AAD comes back holding the
// device count and must still end its step.
bool sameClass(wire::Frame sent, wire::Frame returned) {
    if (wire::isData(sent)) {
        return wire::isData(returned);
    }
    if (wire::isIdentify(sent)) {
        return wire::isIdentify(returned);
    }
    return (sent & wire::classMask) == (returned & wire::classMask);
}

bool endsTalk(wire::Frame frame) {
    return wire::isReady(frame) &&
           (wire::frameByte(frame) == frames::ETO || wire::frameByte(frame) == frames::ETE);
}

}  // namespace

void StepEngine::reset() {
    out.clear();
    plan.clear();
    step = Step{};
    active = false;
    waitingFrame = false;
    quietTicks = 0;
    streamIndex = 0;
    talkCount = 0;
    waitLeft = 0;
    talkerAbandoned = false;
}

void StepEngine::add(StepKind kind, std::uint8_t purpose, wire::Frame frame, int address) {
    plan.push(Step{kind, purpose, static_cast<std::uint8_t>(address), frame, false});
}

void StepEngine::startPlanned() {
    // Decide steps and empty streams end inside start(), so the loop goes straight on, also to
    // steps that decide() has just planned.
    while (!active && !plan.empty()) {
        start(plan.pop());
    }
}

bool StepEngine::frameArrived(wire::Frame frame) {
    if (!active || !waitingFrame) {
        stray(frame);
        return false;
    }
    quietTicks = 0;
    switch (step.kind) {
        case StepKind::send:
            if (!sameClass(step.frame, frame)) {
                stray(frame);
                return false;
            }
            finish();
            planner.sent(step, frame);
            break;
        case StepKind::talk:
            if (wire::isData(frame)) {
                noticeRequest(frame);
                emit(frame);
                const int index = talkCount++;
                planner.talkByte(step, wire::frameByte(frame), index);
            } else if (wire::isReady(frame)) {
                finish();
                // An unchanged ready frame means that nobody talked; an ETO or ETE differs from it
                // and counts as an answer, even after no data bytes.
                planner.talked(step, frame != step.frame, talkCount);
            }
            break;
        case StepKind::stream:
            if (wire::isData(frame)) {
                noticeRequest(frame);
                // The next byte is asked for only when the last is back, so the stream has one
                // byte on the loop at a time.
                ++streamIndex;
                sendStreamByte();
            }
            break;
        case StepKind::wait:
        case StepKind::decide:
            break;
    }
    return true;
}

bool StepEngine::nextFrame(wire::Frame& frame) {
    if (out.empty()) {
        return false;
    }
    frame = out.pop();
    return true;
}

int StepEngine::tick() {
    // A wait of 3 ends on the third tick; 0 and 1 both end on the first.
    if (active && step.kind == StepKind::wait && --waitLeft <= 0) {
        finish();
    }
    if (!active || !waitingFrame) {
        return 0;
    }
    return ++quietTicks;
}

void StepEngine::abandon() {
    // Must be worked out before finish() clears active.
    talkerAbandoned = active && step.kind == StepKind::talk;
    finish();
    plan.clear();
}

void StepEngine::start(const Step& next) {
    step = next;
    active = true;
    waitingFrame = true;
    quietTicks = 0;
    streamIndex = 0;
    talkCount = 0;
    switch (step.kind) {
        case StepKind::send:
        case StepKind::talk:
            emit(step.frame);
            break;
        case StepKind::stream:
            sendStreamByte();
            break;
        case StepKind::wait:
            // With no frame out, tick() reports 0 quiet ticks, and a frame arriving during the
            // wait is stray.
            waitingFrame = false;
            waitLeft = step.address;
            break;
        case StepKind::decide:
            finish();
            planner.decide(step);
            break;
    }
}

void StepEngine::finish() {
    active = false;
    waitingFrame = false;
}

void StepEngine::emit(wire::Frame frame) {
    if (!out.push(frame)) {
        planner.frameLost();
    }
}

void StepEngine::noticeRequest(wire::Frame frame) {
    if ((frame & wire::serviceRequestBit) != 0) {
        planner.serviceRequested();
    }
}

// A frame that belongs to no step: a talker's after its transfer was given
// up is passed on, so the talker can finish; anything else is dropped.
void StepEngine::stray(wire::Frame frame) {
    if (!talkerAbandoned) {
        return;
    }
    if (wire::isData(frame)) {
        emit(frame);
    } else if (endsTalk(frame)) {
        talkerAbandoned = false;
    }
}

// Sends the stream's byte at the step's index, or ends the step.
void StepEngine::sendStreamByte() {
    const int next = planner.streamByte(step, streamIndex);
    if (next < 0) {
        finish();
    } else {
        emit(wire::dataFrame(static_cast<std::uint8_t>(next)));
    }
}

}  // namespace handheld
