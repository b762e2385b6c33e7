/*
 * Queues display text and frames for the simulated handheld and collects what comes back.
 * sendFrames fills a ring and prods the controller, plan moves queued frames into an engine as
 * steps, and frameArrived files incoming frames in the logs. The controller must outlive the
 * script, whose destructor still calls it.
 */
#include "tests/support/handheld_script.h"

namespace testsupport {

namespace {

namespace frames = wire::frames;

// Script frames go out in chunks, so the handheld's own work can come between.
constexpr int chunk = 32;

// The range check counts only for a ready frame; the same byte in any other frame is a plain send.
bool isTalkRequest(wire::Frame frame) {
    return wire::isReady(frame) && wire::frameByte(frame) >= frames::SDA &&
           wire::frameByte(frame) <= frames::SAI;
}

}  // namespace

HandheldScript::HandheldScript(handheld::Controller& handheld) : controller(handheld) {
    controller.setScript(this);
}

HandheldScript::~HandheldScript() {
    controller.setScript(nullptr);
}

void HandheldScript::showText(const char* text) {
    controller.display().show(text);
    controller.proceed();
}

void HandheldScript::sendFrames(const wire::Frame* frameList, int count) {
    for (int i = 0; i < count; ++i) {
        frames.push(frameList[i] & wire::frameMask);
    }
    controller.proceed();
}

void HandheldScript::clearLogs() {
    frameLog.clear();
    answerLog.clear();
    keyLog.clear();
}

bool HandheldScript::plan(handheld::StepEngine& engine) {
    if (frames.empty()) {
        return false;
    }
    // With 40 frames queued, one call adds 32 steps and leaves 8, so pending stays true for a
    // later call.
    for (int i = 0; i < chunk && !frames.empty(); ++i) {
        const wire::Frame frame = frames.pop();
        handheld::Step step;
        step.kind = isTalkRequest(frame) ? handheld::StepKind::talk : handheld::StepKind::send;
        step.frame = frame;
        step.scripted = true;
        engine.add(step);
    }
    return true;
}

void HandheldScript::frameArrived(wire::Frame frame, bool answer) {
    frameLog.add(frame);
    if (answer) {
        answerLog.add(frame);
    }
}

}  // namespace testsupport
