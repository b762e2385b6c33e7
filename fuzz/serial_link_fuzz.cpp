// The serial link's byte stream from the bridge: the input's first byte sets
// the size of the pieces in which the rest arrives on the line; each frame
// the link hands over is answered at once with the same frame, as a device
// that is not addressed does. The frames must be the stream's, each command
// followed by the RFC the bridge answers itself, and the answers must go
// back in the form of the last low byte received, without the RFC's. A link
// that stops delivering, or gives the line up, is a finding.
//
// The decoding below is a second copy of the bridge's byte forms, kept on
// purpose as an independent oracle.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "wire/serial_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using wire::Frame;

constexpr auto deliveryLimit = std::chrono::seconds(2);
constexpr int pieceSizes = 64;
constexpr Frame rfc = 0x500;

// The bridge's byte forms, decoded independently of the link's decoder.
struct Oracle {
    std::uint8_t high = 0x20;
    bool eightBit = false;

    // True when `byte` completes a frame.
    bool take(std::uint8_t byte, Frame& frame) {
        if ((byte & 0xC0) == 0) {
            if ((byte & 0x20) != 0) {
                high = byte;
            }
            return false;
        }
        eightBit = (byte & 0x80) != 0;
        frame = eightBit ? static_cast<Frame>(((high & 0x1E) << 6) | (byte & 0x7F))
                         : static_cast<Frame>(((high & 0x1F) << 6) | (byte & 0x3F));
        return true;
    }
};

// The bridge's end of the line and the link, brought up once.
struct Line {
    int master = -1;
    int slave = -1;
    char path[256] = {};
    wire::SerialLink* link = nullptr;
    Oracle fromBridge;  // what the link should decode
    Oracle fromLink;    // what the link answers
    std::vector<std::uint8_t> answered;

    Line() {
        if (::openpty(&master, &slave, path, nullptr, nullptr) != 0) {
            fuzzsupport::finding("no pseudo-terminal");
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        wire::SerialLink::Settings settings;
        settings.device = path;
        settings.baud = 230400;
        settings.answerWait_ms = 200;
        link = new wire::SerialLink(settings);
        for (const std::uint8_t answer : {std::uint8_t{0x17}, std::uint8_t{0x15}}) {
            const Clock::time_point limit = Clock::now() + deliveryLimit;
            while (readMaster().empty()) {
                if (Clock::now() > limit) {
                    fuzzsupport::finding("the link sends no start command");
                }
                link->idle();
            }
            if (::write(master, &answer, 1) != 1) {
                fuzzsupport::finding("the line takes no answer");
            }
        }
        const Clock::time_point limit = Clock::now() + deliveryLimit;
        while (!link->up()) {
            if (Clock::now() > limit) {
                fuzzsupport::finding("the link does not come up");
            }
            link->idle();
        }
        // The link's encoder has sent the start commands' high byte.
        fromLink.high = 0x32;
    }

    std::vector<std::uint8_t> readMaster() {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[4096];
        for (ssize_t got = ::read(master, buffer, sizeof buffer); got > 0;
             got = ::read(master, buffer, sizeof buffer)) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
};

Line& lineOf() {
    static Line made;
    return made;
}

// Takes every frame the link has now and answers it.
void relay(Line& line, std::vector<Frame>& frames) {
    line.link->idle();
    Frame frame = 0;
    while (line.link->receive(frame)) {
        frames.push_back(frame);
        line.link->send(frame);
    }
    const std::vector<std::uint8_t> bytes = line.readMaster();
    line.answered.insert(line.answered.end(), bytes.begin(), bytes.end());
    if (!line.link->up()) {
        fuzzsupport::finding("the link gave the line up");
    }
}

template <typename Done>
void relayUntil(Line& line, std::vector<Frame>& frames, Done done, const char* what) {
    const Clock::time_point limit = Clock::now() + deliveryLimit;
    while (!done()) {
        if (Clock::now() > limit) {
            fuzzsupport::finding(what);
        }
        relay(line, frames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Line& line = lineOf();
    const std::size_t pieceSize = data[0] % pieceSizes + 1;
    const std::uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    std::vector<Frame> expected;
    std::vector<bool> eightBit;
    std::size_t answers = 0;
    for (std::size_t i = 0; i < streamSize; ++i) {
        Frame frame = 0;
        if (line.fromBridge.take(stream[i], frame)) {
            expected.push_back(frame);
            eightBit.push_back(line.fromBridge.eightBit);
            ++answers;
            if ((frame & 0x700) == 0x400) {
                expected.push_back(rfc);
                eightBit.push_back(line.fromBridge.eightBit);
            }
        }
    }

    std::vector<Frame> frames;
    for (std::size_t at = 0; at < streamSize;) {
        const std::size_t piece = at + pieceSize <= streamSize ? pieceSize : streamSize - at;
        const ssize_t put = ::write(line.master, stream + at, piece);
        if (put > 0) {
            at += static_cast<std::size_t>(put);
        }
        relay(line, frames);
    }
    relayUntil(
        line, frames, [&] { return frames.size() >= expected.size(); },
        "the link stops delivering frames");
    if (frames != expected) {
        fuzzsupport::finding("the frames are not the stream's, with an RFC after each command");
    }

    // The answers: every frame but the implied RFCs, each in the form of the
    // frame it answers.
    std::vector<Frame> back;
    std::vector<bool> backEightBit;
    std::size_t used = 0;
    relayUntil(
        line, frames,
        [&] {
            for (; used < line.answered.size(); ++used) {
                Frame frame = 0;
                if (line.fromLink.take(line.answered[used], frame)) {
                    back.push_back(frame);
                    backEightBit.push_back(line.fromLink.eightBit);
                }
            }
            return back.size() >= answers;
        },
        "answers do not reach the bridge");
    std::size_t next = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0 && expected[i] == rfc && (expected[i - 1] & 0x700) == 0x400) {
            continue;
        }
        if (next >= back.size() || back[next] != expected[i] || backEightBit[next] != eightBit[i]) {
            fuzzsupport::finding("an answer differs from its frame or its form");
        }
        ++next;
    }
    if (back.size() != answers) {
        fuzzsupport::finding("the bridge gets more than was answered");
    }
    line.answered.clear();
    return 0;
}
