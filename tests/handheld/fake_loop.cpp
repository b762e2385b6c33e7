/*
 * Simulates a ring of devices, one frame at a time. FakeLoop::step collects what the controller
 * wants to send, hands the oldest frame in flight to its receiver, and queues what
 * FakeDevice::receive appends for the next index, up to the controller at the end. A talking
 * device sends its next byte only once its previous data frame has come round, so receive and
 * talkNext work together through talking, talker and ownFrameOut.
 */
#include "tests/handheld/fake_loop.h"

#include <cstdio>

namespace handheldtest {

namespace {

namespace frames = wire::frames;
using wire::Frame;

constexpr std::uint8_t accessoryId = 0x4E;
constexpr std::uint8_t serviceStatus = 0x40;

}  // namespace

void FakeDevice::receive(Frame frame, std::vector<Frame>& out) {
    if (swallowing) {
        return;
    }
    const std::uint8_t byte = wire::frameByte(frame);
    if (wire::isData(frame)) {
        // The returning frame ends here. The flag is cleared before talkNext, which sets it again
        // if another byte goes out.
        if (ownFrameOut) {
            ownFrameOut = false;
            talkNext(out);
            return;
        }
        if (listener) {
            received.push_back(static_cast<char>(byte));
        }
        out.push_back(requesting() ? (frame | wire::serviceRequestBit) : frame);
        return;
    }
    if (wire::isIdentify(frame)) {
        out.push_back(requesting() ? (frame | wire::serviceRequestBit) : frame);
        return;
    }
    if (wire::isCommand(frame)) {
        commands.push_back(byte);
        const bool own = address >= 0 && (byte & 0x1F) == address;
        if (byte == frames::UNL) {
            listener = false;
        } else if ((byte & 0xE0) == frames::LAD && own) {
            listener = true;
            talker = 0;
        } else if ((byte & 0xE0) == frames::TAD) {
            // Another device's talk address ends this one's talking but leaves listener as it was.
            talker = own ? 1 : 0;
            listener = listener && !own;
        } else if (byte == frames::AAU) {
            address = -1;
        } else if (byte == frames::IFC) {
            listener = false;
            talker = 0;
        }
        out.push_back(frame);
        return;
    }
    // A ready frame.
    if (talker == 1 && byte >= frames::SDA && byte <= frames::SAI) {
        talking.clear();
        switch (byte) {
            case frames::SDA:
                // With bytesPerRound 2 and five queued bytes, three rounds send 2, 2 and 1.
                for (int i = 0; i < bytesPerRound && !sendQueue.empty(); ++i) {
                    talking.push_back(sendQueue.front());
                    sendQueue.pop_front();
                }
                break;
            case frames::SST:
                // falseRequest is not consulted: with an empty queue the status is 0 even while
                // the request bit is set.
                talking.push_back(sendQueue.empty() ? 0 : serviceStatus);
                break;
            case frames::SDI:
                talking.insert(talking.end(), id.begin(), id.end());
                talking.push_back('\r');
                talking.push_back('\n');
                break;
            default:
                talking.push_back(accessoryId);
                break;
        }
        // Set first, because talkNext puts talker back to 1 when there is nothing to send.
        talker = 2;
        talkNext(out);
        return;
    }
    // AAD with count 1 gives this device address 1 and goes on with 2. Count 31 is not taken, so
    // addresses stay within 0 to 30.
    if ((byte & 0xE0) == frames::AAD && address < 0 && (byte & 0x1F) != 0x1F) {
        address = byte & 0x1F;
        out.push_back(wire::readyFrame(static_cast<std::uint8_t>(byte + 1)));
        return;
    }
    out.push_back(frame);
}

void FakeDevice::talkNext(std::vector<Frame>& out) {
    if (talking.empty()) {
        talker = 1;
        out.push_back(wire::readyFrame(frames::ETO));
        return;
    }
    out.push_back(wire::dataFrame(talking.front()));
    talking.pop_front();
    ownFrameOut = true;
}

void FakeLoop::step() {
    Frame frame = 0;
    while (controller.nextFrame(frame)) {
        sent.push_back(frame);
        inFlight.emplace_back(0, frame);
    }
    // The index can be devices.size(), so it is checked before devices is indexed. One held frame
    // also holds those queued behind it.
    if (inFlight.empty() ||
        (inFlight.front().first < devices.size() && devices[inFlight.front().first]->holding)) {
        ++idleTicks;
        controller.idle();
        return;
    }
    // A copy, since pop_front destroys the element.
    const auto [index, next] = inFlight.front();
    inFlight.pop_front();
    if (index == devices.size()) {
        controller.frameArrived(next);
        return;
    }
    std::vector<Frame> out;
    devices[index]->receive(next, out);
    for (Frame passed : out) {
        inFlight.emplace_back(index + 1, passed);
    }
}

bool FakeLoop::runUntil(const std::function<bool()>& done, int maxSteps) {
    // The condition is tested before each step and once after the last, so maxSteps 0 just asks
    // done.
    for (int i = 0; i < maxSteps; ++i) {
        if (done()) {
            return true;
        }
        step();
    }
    return done();
}

void RecordingObserver::keysRead(int, const std::uint8_t* bytes, int count) {
    keys.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

}  // namespace handheldtest
