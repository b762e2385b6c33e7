/*
 * Runs a TcpLink against real loopback sockets and checks the frames, the status text and the
 * counters it reports. Raw sockets stand in for the neighbouring devices, and some tests use a
 * second TcpLink instead. Everything happens on the test's own thread: the helpers hand pumpLink a
 * condition that also does the reading or accepting, so the link's turns and the test's socket
 * work alternate. For the same reason those conditions must not block. A frame crosses the wire as
 * two bytes, high byte first, and both the raw writes and the decoding here rely on that.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/link_pump.h"
#include "tests/support/loopback.h"
#include "wire/tcp_link.h"

namespace {

using wire::Frame;
using wire::TcpLink;

// The link never sends to this port in the tests that use it.
constexpr std::uint16_t unusedPort = 9;

// Takes frames from the link until `count` have arrived.
std::vector<Frame> receiveFrames(TcpLink& link, std::size_t count) {
    // The pump's own result is dropped, so a shortfall shows as a vector shorter than `count`,
    // which the caller's comparison then catches.
    std::vector<Frame> frames;
    testsupport::pumpLink(link, [&] {
        Frame frame = 0;
        // The size is tested before receive() is called, so a frame beyond `count` stays in the
        // link for the next call.
        while (frames.size() < count && link.receive(frame)) {
            frames.push_back(frame);
        }
        return frames.size() >= count;
    });
    return frames;
}

std::string describe(const TcpLink& link) {
    char text[160];
    link.describe(text, sizeof text);
    return text;
}

using testsupport::loopback;
using testsupport::portOf;

// A socket bound to a free loopback port; listening when asked.
int boundSocket(bool listening) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which portOf() reads back. Without listen() the
    // port is held but connects to it are refused, and the same descriptor can start listening
    // later. The caller closes it.
    const sockaddr_in address = loopback(0);
    bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (listening) {
        listen(socket, 4);
    }
    return socket;
}

int connectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    // This blocking connect returns although the link runs on the same thread: the kernel
    // completes the handshake from the listen queue before anyone accepts.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// A connection to `port` from the loopback address `source` (all of 127/8
// is this host's).
int connectFrom(const char* source, std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = loopback(0);
    inet_pton(AF_INET, source, &own.sin_addr);
    const sockaddr_in address = loopback(port);
    // Binding before connecting fixes the source address the link will see; port 0 in `own` leaves
    // the source port to the kernel.
    if (bind(socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// The peer closed the connection: its end reads nothing more, or was reset.
bool closedByPeer(int socket) {
    constexpr int patience_ms = 5000;
    pollfd wait = {socket, POLLIN, 0};
    // The link gets no turn during this wait, so it must already have dealt with the connection. A
    // timeout counts as not closed.
    if (poll(&wait, 1, patience_ms) != 1) {
        return false;
    }
    std::uint8_t byte = 0;
    const ssize_t got = recv(socket, &byte, 1, 0);
    // Zero is an orderly end. A reset is accepted too, because TCP may send one when a socket is
    // closed with bytes still unread in it. A byte of data gives false.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

void writeBytes(int socket, const std::vector<std::uint8_t>& bytes) {
    // A fatal assertion leaves just this helper, and the calling test goes on. MSG_NOSIGNAL turns
    // a write to a closed connection into an error instead of a SIGPIPE.
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Accepts on `listener` while the link takes its idle turns.
int acceptWhilePumping(TcpLink& link, int listener) {
    int accepted = -1;
    testsupport::pumpLink(link, [&] {
        pollfd wait = {listener, POLLIN, 0};
        // The zero timeout keeps accept() from blocking the thread that also has to pump the link.
        if (poll(&wait, 1, 0) == 1) {
            accepted = accept(listener, nullptr, nullptr);
        }
        return accepted >= 0;
    });
    return accepted;
}

// Reads frames from a raw socket until `last` has come, or patience runs out.
std::vector<Frame> readFramesUntil(TcpLink& link, int socket, Frame last) {
    std::vector<Frame> frames;
    std::vector<std::uint8_t> bytes;
    testsupport::pumpLink(link, [&] {
        std::uint8_t buffer[512];
        pollfd wait = {socket, POLLIN, 0};
        while (poll(&wait, 1, 0) == 1) {
            const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return true;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        // All bytes so far are decoded afresh each round, so a frame split between two reads comes
        // out whole. A trailing odd byte is left out until its partner comes: 00 01 05 gives just
        // 0x001.
        frames.clear();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            frames.push_back(static_cast<Frame>((bytes[i] << 8) | bytes[i + 1]));
        }
        return !frames.empty() && frames.back() == last;
    });
    return frames;
}

TEST(TcpLink, FramesGoAcrossInOrderHighByteFirst) {
    TcpLink next("127.0.0.1", 0, "127.0.0.1", unusedPort);
    ASSERT_NE(next.listeningPort(), 0);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", next.listeningPort());
    // 0x000 and 0x7FF are the two ends of the frame range.
    const std::vector<Frame> frames = {0x000, 0x7FF, wire::commandFrame(0x3F),
                                       wire::readyFrame(0x60), wire::dataFrame('A')};
    for (Frame frame : frames) {
        link.send(frame);
    }
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return link.outConnected(); }));
    // From here `next` alone is pumped, so `link` must have handed its frames to TCP by the time
    // it reported itself connected.
    EXPECT_EQ(receiveFrames(next, frames.size()), frames);
    EXPECT_EQ(describe(link), "in: listening, out: connected");
    EXPECT_EQ(describe(next), "in: connected, out: down");
}

TEST(TcpLink, WaitHandlesAreTheListeningAndTheConnectedSockets) {
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort);
    int handles[4];
    EXPECT_EQ(link.waitHandles(handles, 4), 1);
    const int previous = connectTo(link.listeningPort());
    ASSERT_GE(previous, 0);
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return link.inConnected(); }));
    EXPECT_EQ(link.waitHandles(handles, 4), 2);
    // With room for one handle the link must stop at one, though it has two to offer.
    EXPECT_EQ(link.waitHandles(handles, 1), 1);
    // A frame read and not yet taken: nothing more is read until it is.
    writeBytes(previous, {0x00, 0x01});
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return link.waitHandles(handles, 4) == 1; }));
    close(previous);
}

TEST(TcpLink, OddByteWaitsForItsPartner) {
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort);
    const int previous = connectTo(link.listeningPort());
    ASSERT_GE(previous, 0);
    // 04 41 makes the frame 0x441; the last 00 is the high half of a frame whose low byte is still
    // to come.
    writeBytes(previous, {0x04, 0x41, 0x00});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x441});
    Frame frame = 0;
    EXPECT_FALSE(link.receive(frame));
    writeBytes(previous, {0x42});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x042});
    close(previous);
}

TEST(TcpLink, WordsAboveTheFrameRangeAreDroppedAndCounted) {
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort);
    const int previous = connectTo(link.listeningPort());
    ASSERT_GE(previous, 0);
    // These are the words 0x0800, 0xFFFF and 0x0123. The first is the lowest value above 0x7FF. A
    // bad word has to go as a whole pair, or the bytes after it would be paired wrongly.
    writeBytes(previous, {0x08, 0x00, 0xFF, 0xFF, 0x01, 0x23});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x123});
    EXPECT_EQ(link.garbledFrames(), 2);
    EXPECT_EQ(describe(link), "in: connected, out: down, garbled 2");
    close(previous);
}

TEST(TcpLink, NewerConnectionFromThePreviousDeviceReplacesTheOlder) {
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort);
    const int older = connectTo(link.listeningPort());
    writeBytes(older, {0x00, 0x01});
    // Taking this frame proves that the older connection was accepted before the newer one is
    // made.
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x001});
    const int newer = connectTo(link.listeningPort());
    writeBytes(newer, {0x00, 0x02});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x002});
    ::send(older, "\x00\x03", 2, MSG_NOSIGNAL);
    // The 0x003 just written to the older connection must not turn up, so the next frame taken has
    // to be 0x004. That write skips writeBytes because it may fail once the connection is
    // replaced.
    writeBytes(newer, {0x00, 0x04});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x004});
    close(older);
    close(newer);
}

// A connection from an address that is not allowed is closed unread: the
// device connected keeps its connection, the half frame it has sent stays
// waiting for its partner, and no frame of the other gets in.
TEST(TcpLink, AConnectionFromAnAddressNotAllowedIsClosedUnread) {
    wire::AllowedPeers allowed;
    char failed[wire::AllowedPeers::entrySize];
    ASSERT_EQ(allowed.read("127.0.0.1", true, failed), wire::AllowListError::none);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort, allowed);
    const int device = connectFrom("127.0.0.1", link.listeningPort());
    ASSERT_GE(device, 0);
    writeBytes(device, {0x00, 0x01, 0x00});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x001});

    const int stranger = connectFrom("127.0.0.2", link.listeningPort());
    // The stranger's connect succeeds, since the kernel finishes the handshake before the link can
    // look at the address. The refusal shows afterwards.
    ASSERT_GE(stranger, 0);
    // An interface clear, which would reset the loop.
    writeBytes(stranger, {0x04, 0x90});
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return link.refusedConnections() == 1; }));
    EXPECT_STREQ(link.lastRefusedPeer(), "127.0.0.2");
    EXPECT_TRUE(closedByPeer(stranger));

    // This completes the half frame to 0x002. Had the stranger's 04 90 slipped in between, the
    // bytes 00 04 90 02 would have given 0x004 and an out-of-range word.
    writeBytes(device, {0x02});
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x002});
    Frame frame = 0;
    EXPECT_FALSE(link.receive(frame));
    EXPECT_EQ(describe(link), "in: connected, out: down");
    EXPECT_EQ(link.refusedConnections(), 1);
    close(device);
    close(stranger);
}

TEST(TcpLink, PreviousDeviceThatClosesAndComesBack) {
    TcpLink link("127.0.0.1", 0, "127.0.0.1", unusedPort);
    const int first = connectTo(link.listeningPort());
    // A whole frame, then half of one that never gets its partner.
    writeBytes(first, {0x00, 0x01, 0x05});
    close(first);
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x001});
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return !link.inConnected(); }));
    // The lone 05 is counted as garbled when its connection ends.
    EXPECT_EQ(link.garbledFrames(), 1);
    const int second = connectTo(link.listeningPort());
    writeBytes(second, {0x00, 0x02});
    // The new connection must start on a fresh pair: with the old 05 kept, its first frame would
    // be 0x500.
    EXPECT_EQ(receiveFrames(link, 1), std::vector<Frame>{0x002});
    close(second);
}

TEST(TcpLink, NextDeviceThatClosesAndComesBack) {
    const int listener = boundSocket(true);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", portOf(listener));
    link.send(0x001);
    const int first = acceptWhilePumping(link, listener);
    ASSERT_GE(first, 0);
    EXPECT_EQ(readFramesUntil(link, first, 0x001), std::vector<Frame>{0x001});
    close(first);
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return !link.outConnected(); }));
    EXPECT_EQ(describe(link), "in: listening, out: down");
    // Sent while the link is down, this frame has to wait for the second connection, which must
    // carry it without repeating 0x001.
    link.send(0x002);
    const int second = acceptWhilePumping(link, listener);
    ASSERT_GE(second, 0);
    EXPECT_EQ(readFramesUntil(link, second, 0x002), std::vector<Frame>{0x002});
    close(second);
    close(listener);
}

TEST(TcpLink, SendingIntoAVanishedPeerNeitherKillsNorStopsTheLink) {
    const int listener = boundSocket(true);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", portOf(listener));
    link.send(0x001);
    const int first = acceptWhilePumping(link, listener);
    ASSERT_GE(first, 0);
    close(first);
    // Without its idle turn the link learns of the close only from the
    // failing sends; a SIGPIPE would end this test program here.
    for (Frame frame = 0x100; frame < 0x140; ++frame) {
        link.send(frame);
        // A poll on no handles is a pause of 1 ms. It gives the closed peer's reset time to
        // arrive, because the first write after the close can still succeed locally.
        poll(nullptr, 0, 1);
    }
    const int second = acceptWhilePumping(link, listener);
    ASSERT_GE(second, 0);
    const std::vector<Frame> frames = readFramesUntil(link, second, 0x13F);
    ASSERT_FALSE(frames.empty());
    // Frames written before the failure was noticed may be lost with the old connection, so the
    // last of the 64, 0x13F, is what must arrive.
    EXPECT_EQ(frames.back(), 0x13F);
    close(second);
    close(listener);
}

// Passes every frame the link receives straight back to it, as the chip does
// with frames not addressed to the device.
void passOn(TcpLink& link) {
    Frame frame = 0;
    while (link.receive(frame)) {
        link.send(frame);
    }
}

TEST(TcpLink, FramesForAnAbsentNextDeviceWaitAndThePreviousOneIsHeldBack) {
    // Bound but not listening: every connect is refused.
    const int socket = boundSocket(false);
    TcpLink link("127.0.0.1", 0, "127.0.0.1", portOf(socket));
    const int previous = connectTo(link.listeningPort());
    ASSERT_GE(previous, 0);
    writeBytes(previous, {0x00, 0x01, 0x00, 0x02});
    ASSERT_TRUE(testsupport::pumpLink(link, [&] {
        passOn(link);
        return link.waitingFrames() == 2;
    }));
    // More from the previous device stays with it while two frames wait.
    writeBytes(previous, {0x00, 0x03});
    int handles[4];
    // While frames wait to go out, the link withholds its connected socket. Unread bytes then stay
    // with TCP, which slows the sender.
    const int count = link.waitHandles(handles, 4);
    EXPECT_EQ(count, 1) << "only the listening socket";
    for (int i = 0; i < 20; ++i) {
        link.idle();
        passOn(link);
    }
    // A count of 3 would mean that 0x003 had been read in spite of the two frames waiting.
    EXPECT_EQ(link.waitingFrames(), 2);
    EXPECT_GT(link.nextTurn_ms(), -1) << "it asks for a turn to connect again";

    // When the device comes, it gets everything, in order, and nothing is lost.
    listen(socket, 4);
    const int next = acceptWhilePumping(link, socket);
    ASSERT_GE(next, 0);
    std::vector<Frame> frames;
    ASSERT_TRUE(testsupport::pumpLink(link, [&] {
        // Still needed here: 0x003 has not been taken from the previous device yet and must pass
        // through the link once the first two have left.
        passOn(link);
        std::uint8_t bytes[64];
        pollfd wait = {next, POLLIN, 0};
        while (poll(&wait, 1, 0) == 1) {
            const ssize_t got = recv(next, bytes, sizeof bytes, 0);
            for (ssize_t i = 0; i + 1 < got; i += 2) {
                frames.push_back(static_cast<Frame>((bytes[i] << 8) | bytes[i + 1]));
            }
            // An ended connection stays readable for poll, so without this break the inner loop
            // would never finish.
            if (got <= 0) {
                break;
            }
        }
        return frames.size() >= 3;
    }));
    EXPECT_EQ(frames, (std::vector<Frame>{0x001, 0x002, 0x003}));
    EXPECT_EQ(describe(link), "in: connected, out: connected");
    close(previous);
    close(next);
    close(socket);
}

TEST(TcpLink, PortAlreadyTakenIsReportedAndTheLinkStillSends) {
    TcpLink first("127.0.0.1", 0, "127.0.0.1", unusedPort);
    // The second link is given the first one's port twice: to listen on, which must fail, and to
    // send to, which must still work.
    TcpLink second("127.0.0.1", first.listeningPort(), "127.0.0.1", first.listeningPort());
    EXPECT_EQ(second.listeningPort(), 0);
    int handles[2];
    EXPECT_EQ(second.waitHandles(handles, 2), 0);
    second.send(0x123);
    // Its connection stands once its turn has seen it.
    EXPECT_TRUE(testsupport::pumpLink(second, [&] { return second.outConnected(); }));
    EXPECT_EQ(receiveFrames(first, 1), std::vector<Frame>{0x123});
    // rfind with position 0 matches at the very start or not at all, so this checks the prefix and
    // leaves the reason in the brackets open.
    EXPECT_EQ(describe(second).rfind("in: cannot listen (", 0), 0u) << describe(second);
    EXPECT_EQ(second.listenFailure(), EADDRINUSE);
    EXPECT_EQ(first.listenFailure(), 0);
}

// Whether other hosts can reach the listening port: the program warns then.
TEST(TcpLink, KnowsWhetherItListensBeyondLoopback) {
    const struct {
        const char* address;
        bool beyond;
    } cases[] = {
        {"127.0.0.1", false},
        {"127.3.2.1", false},
        {"localhost", false},
        {"0.0.0.0", true},
    };
    for (const auto& c : cases) {
        const TcpLink link(c.address, 0, "127.0.0.1", unusedPort);
        ASSERT_NE(link.listeningPort(), 0) << c.address;
        EXPECT_EQ(link.listensBeyondLoopback(), c.beyond) << c.address;
    }
    const TcpLink notListening("192.0.2.1", 0, "127.0.0.1", unusedPort);
    EXPECT_NE(notListening.listenFailure(), 0);
    EXPECT_FALSE(notListening.listensBeyondLoopback()) << "nothing listens";
}

}  // namespace
