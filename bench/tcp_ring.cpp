/*
 * Builds the controller's end of a frame loop over loopback TCP, and a relay thread to measure
 * against. Frames go out on one connection and come back on another, so the device under test, or
 * the relay, accepts the first and opens the second. The listeners must exist before their ports
 * are handed out. The relay works until its input ends, and only then publishes its processor
 * time.
 */
#include "bench/tcp_ring.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "bench/frame_rate.h"

namespace bench {

using wire::dataFrame;
using wire::Frame;

// The processor time of the calling thread.
double threadCpuSeconds() {
    // User and system time are added, since relaying is mostly system calls; 1 s and 500000 µs
    // count as 1.5.
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A blocking socket that gives up after a few seconds instead of hanging.
int patientSocket() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience = {5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

}  // namespace

int listenOnAnyPort() {
    const int socket = patientSocket();
    // Port 0 lets the kernel choose; portOf() reads the choice back.
    const sockaddr_in address = loopback(0);
    bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The backlog lets a connect complete before the other side reaches accept, so one thread can
    // connect first and accept later.
    listen(socket, 4);
    return socket;
}

std::uint16_t portOf(int socket) {
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

std::uint16_t freePort() {
    const int probe = listenOnAnyPort();
    const std::uint16_t port = portOf(probe);
    close(probe);
    return port;
}

int connectTo(std::uint16_t port) {
    const int socket = patientSocket();
    const sockaddr_in address = loopback(port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

int acceptPatiently(int listener) {
    // The receive timeout set on the listener bounds this wait too.
    const int accepted = accept(listener, nullptr, nullptr);
    if (accepted >= 0) {
        const timeval patience = {5, 0};
        setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        const int on = 1;
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return accepted;
}

bool sendFrame(int socket, Frame frame) {
    // High byte first: 0x1234 goes out as 0x12, 0x34, and receiveFrame() joins them the same way.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(frame >> 8),
                                   static_cast<std::uint8_t>(frame & 0xFF)};
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
    // process.
    return ::send(socket, bytes, 2, MSG_NOSIGNAL) == 2;
}

bool receiveFrame(int socket, Frame& frame) {
    std::uint8_t bytes[2];
    // TCP may deliver the two bytes apart, so wait for both. A timeout or a closed peer gives
    // fewer, and `frame` is left as it was.
    if (recv(socket, bytes, 2, MSG_WAITALL) != 2) {
        return false;
    }
    frame = static_cast<Frame>((bytes[0] << 8) | bytes[1]);
    return true;
}

Ring::~Ring() {
    // The ring owns its sockets; -1 marks one that was never opened.
    for (int socket : {listener, toDevice, fromDevice}) {
        if (socket >= 0) {
            close(socket);
        }
    }
}

bool Ring::roundTrip(Frame frame, Frame expected) {
    Frame back = 0;
    return sendFrame(toDevice, frame) && receiveFrame(fromDevice, back) && back == expected;
}

Relay::Relay(std::uint16_t outPort) : listener(listenOnAnyPort()), out(outPort) {
    // Started in the body, not the initialiser list, because `cpu` and `tid` are declared after
    // `worker` and must be initialised before run() stores to them.
    worker = std::thread([this] { run(); });
}

Relay::~Relay() {
    // The thread uses `listener`, so it must end before that is closed.
    worker.join();
    close(listener);
}

void Relay::run() {
    tid = gettid();
    const int in = acceptPatiently(listener);
    const int next = connectTo(out);
    // Taken after both connections are made, so their setup is not counted.
    const double before = threadCpuSeconds();
    std::uint8_t bytes[256];
    bool open = in >= 0 && next >= 0;
    while (open) {
        pollfd wait = {in, POLLIN, 0};
        // No timeout: an idle relay stays until its input has data or closes.
        if (poll(&wait, 1, -1) < 0) {
            open = errno == EINTR;
            continue;
        }
        const ssize_t got = recv(in, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            open = ::send(next, bytes, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
        } else {
            // Zero bytes means the sender has finished and ends the loop; a wakeup with nothing to
            // read, or an interrupted call, does not.
            open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }
    cpu = threadCpuSeconds() - before;
    if (in >= 0) {
        close(in);
    }
    if (next >= 0) {
        close(next);
    }
}

// Round trips of `frame` while the benchmark runs; the frames per second.
long measureRing(benchmark::State& state, Ring& ring, Frame frame, double& rate) {
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ring.roundTrip(frame, frame)) {
            state.SkipWithError("a frame did not come back");
            // SkipWithError does not leave a range-for loop by itself.
            break;
        }
        ++frames;
    }
    rate = reportFrameRate(state, frames, start);
    return frames;
}

RelayFigures relayBeside(long frames) {
    Ring ring;
    ring.listener = listenOnAnyPort();
    RelayFigures figures;
    // The relay connects to the ring's listener as soon as its thread has accepted, so that
    // listener has to be open already.
    Relay relay(portOf(ring.listener));
    ring.toDevice = connectTo(relay.inPort());
    ring.fromDevice = acceptPatiently(ring.listener);
    if (ring.toDevice < 0 || ring.fromDevice < 0) {
        return figures;
    }
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    while (done < frames && ring.roundTrip(dataFrame('A'), dataFrame('A'))) {
        ++done;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Ends the relay's input while the return path stays open; run() then leaves its loop and
    // stores its time.
    shutdown(ring.toDevice, SHUT_WR);
    // The time stays 0 until the relay has finished, so a non-zero value is the signal. With no
    // frame done there is nothing to divide, and no wait.
    while (relay.cpuSeconds() == 0 && done > 0) {
        std::this_thread::yield();
    }
    // A run cut short keeps both figures at 0. 1000 frames in 0.05 s with 0.01 s of processor time
    // give 20000 frames per second and 10 µs a frame.
    if (done == frames && elapsed.count() > 0) {
        figures.framesPerSecond = static_cast<double>(done) / elapsed.count();
        figures.cpuPerFrame = relay.cpuSeconds() / static_cast<double>(done);
    }
    return figures;
}

}  // namespace bench
