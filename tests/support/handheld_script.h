// A test's script for the simulated handheld: display text and frames it
// sends before its own work, and the logs of what came back.
#pragma once

#include <cstdint>

#include "handheld/controller.h"
#include "handheld/ring.h"

namespace testsupport {

class HandheldScript : public handheld::Script {
  public:
    // Attached for its lifetime.
    explicit HandheldScript(handheld::Controller& controller);
    ~HandheldScript() override;
    HandheldScript(const HandheldScript&) = delete;
    HandheldScript& operator=(const HandheldScript&) = delete;

    // Display text for the PC (sent as LAD, data, UNL).
    void showText(const char* text);
    // Frames, each sent when the one before has come back or, for SDA, SST,
    // SDI and SAI, when the talker has ended with ETO or ETE.
    void sendFrames(const wire::Frame* frames, int count);

    // Every frame that reached the handheld; the frames that reached it
    // while a script frame was out; the keys read from the PC.
    const handheld::Log<wire::Frame, 4096>& framesReceived() const { return frameLog; }
    const handheld::Log<wire::Frame, 1024>& scriptAnswers() const { return answerLog; }
    const handheld::Log<std::uint8_t, 2048>& keysRead() const { return keyLog; }
    void clearLogs();

    bool plan(handheld::StepEngine& engine) override;
    bool pending() const override { return !frames.empty(); }
    void frameArrived(wire::Frame frame, bool answer) override;
    void keyRead(std::uint8_t key) override { keyLog.add(key); }
    void abandoned() override { frames.clear(); }

  private:
    handheld::Controller& controller;
    handheld::Ring<wire::Frame, 512> frames;
    handheld::Log<wire::Frame, 4096> frameLog;
    handheld::Log<wire::Frame, 1024> answerLog;
    handheld::Log<std::uint8_t, 2048> keyLog;
};

}  // namespace testsupport
