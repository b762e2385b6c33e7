// A loop of fake devices around the controller, for its unit tests. A fake
// device answers frames as a loop device does: it takes an address, listens,
// talks from a byte queue, answers SST, SDI and SAI, passes on what is not
// for it, and asks for service while it has bytes to send.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "handheld/controller.h"
#include "tests/support/system_fixture.h"
#include "wire/frame.h"

namespace handheldtest {

using testsupport::describe;

class FakeDevice {
  public:
    explicit FakeDevice(std::string deviceId) : id(std::move(deviceId)) {}

    // A frame from the previous device; what goes on to the next is
    // appended to `out`.
    void receive(wire::Frame frame, std::vector<wire::Frame>& out);

    std::string id;
    int address = -1;
    bool listener = false;
    int talker = 0;  // 0 not addressed, 1 addressed and idle, 2 talking
    // What it sends after SDA, and how much at most per SDA (as a PC whose
    // queue is refilled while it talks).
    std::deque<std::uint8_t> sendQueue;
    int bytesPerRound = 1 << 20;
    // Data received as a listener, and every command frame seen.
    std::string received;
    std::vector<std::uint8_t> commands;
    // A device that has lost power: passes nothing on.
    bool swallowing = false;
    // A busy device (a PC with a prompt open): frames for it wait until it
    // serves the loop again.
    bool holding = false;
    // Sets the service-request bit although it has nothing to send.
    bool falseRequest = false;

  private:
    void talkNext(std::vector<wire::Frame>& out);
    bool requesting() const { return !sendQueue.empty() || falseRequest; }

    std::deque<std::uint8_t> talking;
    bool ownFrameOut = false;
};

// The controller and the devices in a ring, in this order. Deterministic:
// frames are handed on one at a time; only when none is on its way, or the
// next one waits for a holding device, does the controller get an idle tick.
class FakeLoop {
  public:
    FakeLoop(handheld::Controller& loopController, std::vector<FakeDevice*> loopDevices)
        : controller(loopController), devices(std::move(loopDevices)) {}

    // Hands on one frame, or gives an idle tick. False when it did nothing.
    void step();
    // Steps until `done` holds; false when `maxSteps` ran out first.
    bool runUntil(const std::function<bool()>& done, int maxSteps = 200000);
    bool settle() {
        return runUntil([this] { return !controller.busy(); });
    }

    // Every frame the controller sent, and the idle ticks it was given.
    std::vector<wire::Frame> sent;
    int idleTicks = 0;

  private:
    handheld::Controller& controller;
    std::vector<FakeDevice*> devices;
    // Frames on their way: (index of the device that gets it, frame); the
    // index `devices.size()` is the controller.
    std::deque<std::pair<std::size_t, wire::Frame>> inFlight;
};

// An observer that keeps what the controller tells.
class RecordingObserver : public handheld::Observer {
  public:
    void keysRead(int address, const std::uint8_t* keys, int count) override;
    void displayed(std::uint8_t byte) override { display.push_back(static_cast<char>(byte)); }
    void note(const char* text) override { notes.emplace_back(text); }

    std::string keys;
    std::string display;
    std::vector<std::string> notes;
};

}  // namespace handheldtest
