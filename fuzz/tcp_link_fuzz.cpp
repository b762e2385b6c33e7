// The TCP link's byte stream: the input's first byte sets the size of the
// pieces in which the rest reaches the link from the previous device; each
// frame the link decodes is passed on to the next device. The frames must be
// the stream's words, high byte first, with words above 11 bits and a half
// frame at the close counted as garbled, and they must reach the next device
// complete and in order. A link that stops delivering is a finding.
//
// The decoding below is a second copy of the wire format, kept on purpose as
// an independent oracle.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "wire/tcp_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using wire::Frame;

constexpr auto deliveryLimit = std::chrono::seconds(2);
constexpr int pieceSizes = 64;
constexpr unsigned largestFrame = 0x7FF;
constexpr int connectAttempts = 100;
constexpr auto connectRetryWait = std::chrono::milliseconds(10);

int listenOnLoopback() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 1) != 0) {
        fuzzsupport::finding("the next device cannot listen");
    }
    return socket;
}

std::uint16_t portOf(int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A connection per input leaves many closed ones waiting out their time on
// loopback, and the host may be short of ports for a moment: a failed
// connect is tried again before it counts.
int connectTo(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int error = 0;
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket >= 0 &&
            ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return socket;
        }
        error = errno;
        if (socket >= 0) {
            ::close(socket);
        }
        std::this_thread::sleep_for(connectRetryWait);
    }
    static char what[128];
    std::snprintf(what, sizeof what, "the previous device cannot connect: %s",
                  std::strerror(error));
    fuzzsupport::finding(what);
}

void sendAll(int socket, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::send(socket, bytes, count, MSG_NOSIGNAL);
        if (put <= 0) {
            fuzzsupport::finding("the link stops taking bytes");
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

// The previous device, the link and the next device, made once.
struct Loop {
    int nextListener = listenOnLoopback();
    wire::TcpLink link{"127.0.0.1", 0, "127.0.0.1", portOf(nextListener)};
    int next = -1;  // the link's connection to the next device, once made
    std::vector<std::uint8_t> nextBytes;

    // What the next device has received so far.
    void readNext() {
        if (next < 0) {
            pollfd wait{nextListener, POLLIN, 0};
            if (::poll(&wait, 1, 0) <= 0) {
                return;
            }
            next = ::accept4(nextListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        }
        std::uint8_t buffer[4096];
        for (ssize_t got = ::recv(next, buffer, sizeof buffer, 0); got > 0;
             got = ::recv(next, buffer, sizeof buffer, 0)) {
            nextBytes.insert(nextBytes.end(), buffer, buffer + got);
        }
    }
};

Loop& loopOf() {
    static Loop made;
    return made;
}

// Takes every frame the link has now and passes it on.
void relay(Loop& loop, std::vector<Frame>& frames) {
    loop.link.idle();
    Frame frame = 0;
    while (loop.link.receive(frame)) {
        frames.push_back(frame);
        loop.link.send(frame);
    }
    loop.readNext();
}

// Waits, bounded, until `done` holds, relaying meanwhile.
template <typename Done>
void relayUntil(Loop& loop, std::vector<Frame>& frames, Done done, const char* what) {
    const Clock::time_point limit = Clock::now() + deliveryLimit;
    while (!done()) {
        if (Clock::now() > limit) {
            fuzzsupport::finding(what);
        }
        relay(loop, frames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Loop& loop = loopOf();
    const std::size_t pieceSize = data[0] % pieceSizes + 1;
    const std::uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    std::vector<Frame> expected;
    long garbledExpected = loop.link.garbledFrames() + static_cast<long>(streamSize % 2);
    for (std::size_t i = 0; i + 1 < streamSize; i += 2) {
        const unsigned word = static_cast<unsigned>(stream[i]) << 8 | stream[i + 1];
        if (word > largestFrame) {
            ++garbledExpected;
        } else {
            expected.push_back(static_cast<Frame>(word));
        }
    }

    const int previous = connectTo(loop.link.listeningPort());
    std::vector<Frame> frames;
    relayUntil(
        loop, frames, [&] { return loop.link.inConnected(); }, "the link does not accept");
    for (std::size_t at = 0; at < streamSize; at += pieceSize) {
        sendAll(previous, stream + at, at + pieceSize <= streamSize ? pieceSize : streamSize - at);
        relay(loop, frames);
    }
    relayUntil(
        loop, frames, [&] { return frames.size() >= expected.size(); },
        "the link stops delivering frames");
    ::close(previous);
    relayUntil(
        loop, frames, [&] { return !loop.link.inConnected(); }, "the link misses the close");

    if (frames != expected) {
        fuzzsupport::finding("the frames are not the stream's words");
    }
    if (loop.link.garbledFrames() != garbledExpected) {
        fuzzsupport::finding("the garbled count is wrong");
    }
    relayUntil(
        loop, frames, [&] { return loop.nextBytes.size() >= 2 * frames.size(); },
        "frames passed on do not reach the next device");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const unsigned word =
            static_cast<unsigned>(loop.nextBytes[2 * i]) << 8 | loop.nextBytes[2 * i + 1];
        if (word != frames[i]) {
            fuzzsupport::finding("the next device gets other frames or another order");
        }
    }
    if (loop.nextBytes.size() != 2 * frames.size()) {
        fuzzsupport::finding("the next device gets more than was passed on");
    }
    loop.nextBytes.clear();
    return 0;
}
