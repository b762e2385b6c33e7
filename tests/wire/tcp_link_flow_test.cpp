// The TCP link under load: every frame the previous device sends reaches the
// next device, in order, however slowly the next device reads and however
// late it comes. The link runs as the program runs it: a chip that passes
// every frame on, and one poll over the link's handles between.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "wire/tcp_link.h"

namespace {

using wire::Frame;
using wire::TcpLink;
using Clock = std::chrono::steady_clock;

// Bounds every wait, so that a fault fails the test instead of hanging it.
constexpr auto patience = std::chrono::seconds(60);

// Frames are numbered round the whole frame range.
constexpr Frame frameNumber(long index) {
    return static_cast<Frame>(index % (wire::frameMask + 1));
}

using testsupport::loopback;

std::uint16_t freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const std::uint16_t port = testsupport::portOf(socket);
    close(socket);
    return port;
}

// The previous device: `count` numbered frames, written as fast as TCP
// takes them.
void sendNumbered(std::uint16_t port, long count, std::atomic<long>& sent) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return;
    }
    constexpr int chunkFrames = 4096;
    std::uint8_t bytes[2 * chunkFrames];
    long index = 0;
    while (index < count) {
        int size = 0;
        for (int i = 0; i < chunkFrames && index + i < count; ++i) {
            const Frame frame = frameNumber(index + i);
            bytes[size++] = static_cast<std::uint8_t>(frame >> 8);
            bytes[size++] = static_cast<std::uint8_t>(frame & 0xFF);
        }
        const ssize_t put = ::send(socket, bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (put != size) {
            break;
        }
        index += size / 2;
        sent = index;
    }
    close(socket);
}

// The next device: listens on `port`, reads slowly (a pause after every
// read) and checks that the frames come numbered from 0 without a gap.
struct SlowReader {
    std::atomic<long> received = 0;
    long outOfOrder = 0;

    void run(int listener, long count, std::chrono::microseconds pause) {
        const int socket = accept(listener, nullptr, nullptr);
        if (socket < 0) {
            return;
        }
        const Clock::time_point until = Clock::now() + patience;
        std::uint8_t bytes[4096];
        int odd = -1;  // a high byte waiting for its low byte
        while (received < count && Clock::now() < until) {
            pollfd wait = {socket, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = recv(socket, bytes, sizeof bytes, 0);
            if (got <= 0) {
                break;
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (odd < 0) {
                    odd = bytes[i];
                    continue;
                }
                const Frame frame = static_cast<Frame>((odd << 8) | bytes[i]);
                odd = -1;
                outOfOrder += frame == frameNumber(received) ? 0 : 1;
                ++received;
            }
            std::this_thread::sleep_for(pause);
        }
        close(socket);
    }
};

int listenAt(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, 4) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// One turn as the host takes it: a wait on the link's handles, bounded so
// that a reconnect is tried, then what the wait found.
void turn(TcpLink& link) {
    int handles[8];
    pollfd waits[8];
    int count = 0;
    const int reading = link.waitHandles(handles, 4);
    for (int i = 0; i < reading; ++i) {
        waits[count++] = pollfd{handles[i], POLLIN, 0};
    }
    const int writing = link.writeHandles(handles, 4);
    for (int i = 0; i < writing; ++i) {
        waits[count++] = pollfd{handles[i], POLLOUT, 0};
    }
    const int timeout = link.nextTurn_ms() >= 0 ? link.nextTurn_ms() : 100;
    if (poll(waits, static_cast<nfds_t>(count), timeout) > 0) {
        for (int i = 0; i < count; ++i) {
            const short found = waits[i].revents;
            if (found != 0) {
                link.handleReady(waits[i].fd, (found & (POLLIN | POLLHUP | POLLERR)) != 0,
                                 (found & (POLLOUT | POLLHUP | POLLERR)) != 0);
            }
        }
    }
    if (link.nextTurn_ms() == 0) {
        link.idle();
    }
}

// The chip passing every frame on, with turns between, until `done`.
template <typename Done>
bool passOnUntil(TcpLink& link, Done done) {
    const Clock::time_point until = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        Frame frame = 0;
        while (link.receive(frame)) {
            link.send(frame);
        }
        turn(link);
    }
    return true;
}

TEST(TcpLinkFlow, ThreeMillionFramesToASlowNextDeviceArriveCompleteAndInOrder) {
    constexpr long total = 3'000'000;
    const std::uint16_t nextPort = freePort();
    const int listener = listenAt(nextPort);
    ASSERT_GE(listener, 0);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", nextPort);
    ASSERT_NE(link.listeningPort(), 0);

    SlowReader reader;
    std::thread next([&] { reader.run(listener, total, std::chrono::milliseconds(1)); });
    std::atomic<long> sent = 0;
    std::thread previous([&] { sendNumbered(link.listeningPort(), total, sent); });
    const bool passed = passOnUntil(link, [&] { return reader.received == total; });
    previous.join();
    next.join();
    close(listener);

    EXPECT_TRUE(passed);
    EXPECT_EQ(reader.received, total);
    EXPECT_EQ(reader.outOfOrder, 0);
    EXPECT_EQ(sent, total);
    EXPECT_LE(link.waitingFrames(), TcpLink::outFrameCapacity);
    EXPECT_EQ(link.garbledFrames(), 0);
}

TEST(TcpLinkFlow, FramesSentBeforeTheNextDeviceListensAllArriveOnceItDoes) {
    constexpr long total = 200'000;
    const std::uint16_t nextPort = freePort();
    TcpLink link("127.0.0.1", 0, "127.0.0.1", nextPort);
    ASSERT_NE(link.listeningPort(), 0);
    std::atomic<long> sent = 0;
    std::thread previous([&] { sendNumbered(link.listeningPort(), total, sent); });
    // Nobody listens yet: the link takes one buffer, then leaves the rest
    // with TCP.
    ASSERT_TRUE(passOnUntil(link, [&] { return link.waitingFrames() > 0; }));
    const Clock::time_point quietUntil = Clock::now() + std::chrono::milliseconds(300);
    ASSERT_TRUE(passOnUntil(link, [&] { return Clock::now() > quietUntil; }));
    EXPECT_LE(link.waitingFrames(), TcpLink::inBufferSize / 2) << "one read, then no more";
    EXPECT_FALSE(link.outConnected());

    const int listener = listenAt(nextPort);
    ASSERT_GE(listener, 0);
    SlowReader reader;
    std::thread next([&] { reader.run(listener, total, std::chrono::microseconds(0)); });
    const bool passed = passOnUntil(link, [&] { return reader.received == total; });
    previous.join();
    next.join();
    close(listener);

    EXPECT_TRUE(passed);
    EXPECT_EQ(reader.received, total);
    EXPECT_EQ(reader.outOfOrder, 0);
}

}  // namespace
