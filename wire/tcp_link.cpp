// The TCP loop. Every socket is non-blocking and every send passes
// MSG_NOSIGNAL, so a peer that vanishes never costs the program. The stream
// carries frames as two bytes, high byte first; a word above 0x7FF cannot be
// a frame and is dropped and counted.
//
// No frame is dropped for a slow or absent next device: frames wait in order
// in the out queue, and while any wait the previous device is not read, so
// TCP holds it back. A socket is read only when a wait found it readable,
// and then with one call for all that has arrived; the frames of one read go
// on together, in one write, once the chip has taken the last of them.
//
// Not modelled: loop timing; the frame that the kernel accepted for a peer
// that had just closed without our noticing is lost, as on a real loop when
// a device is unplugged.
#include "wire/tcp_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wire {

namespace {

constexpr auto retryInterval = std::chrono::milliseconds(200);
// Frames the device may originate (a talker's data frame and its end) while
// passing on a whole buffer: receive() keeps this much of the out queue free.
constexpr int originatedReserve = 64;
constexpr int batchFrames = 2048;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int openSocket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void noDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool isLoopback(const sockaddr_storage& address) {
    constexpr std::uint32_t loopbackNet = 127;
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        return ntohl(ipv4.sin_addr.s_addr) >> 24 == loopbackNet;
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    return address.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&ipv6.sin6_addr);
}

bool resolve(const char* host, std::uint16_t port, bool passive, sockaddr_storage& address,
             socklen_t& size) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    size = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

TcpLink::TcpLink(const char* listenAddress, std::uint16_t listenPort, const char* outHost,
                 std::uint16_t outPort, const AllowedPeers& allowed)
    : allowedPeers(allowed) {
    // Loopback unless an address says otherwise.
    const char* bindHost =
        (listenAddress != nullptr && *listenAddress != '\0') ? listenAddress : "127.0.0.1";
    sockaddr_storage bindAddress = {};
    socklen_t bindSize = 0;
    if (!resolve(bindHost, listenPort, true, bindAddress, bindSize)) {
        listenError = EADDRNOTAVAIL;
    } else {
        beyondLoopback = !isLoopback(bindAddress);
        listenSocket = openSocket(bindAddress.ss_family);
        const int on = 1;
        if (listenSocket < 0 ||
            ::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(listenSocket, reinterpret_cast<const sockaddr*>(&bindAddress), bindSize) != 0 ||
            ::listen(listenSocket, 4) != 0) {
            listenError = errno;
            if (listenSocket >= 0) {
                ::close(listenSocket);
                listenSocket = -1;
            }
        }
    }
    if (!resolve(outHost, outPort, false, outAddress, outAddressSize)) {
        outAddressSize = 0;
    }
}

TcpLink::~TcpLink() {
    closeIn();
    closeOut();
    if (listenSocket >= 0) {
        ::close(listenSocket);
    }
}

std::uint16_t TcpLink::listeningPort() const {
    if (listenSocket < 0) {
        return 0;
    }
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    if (::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

bool TcpLink::receive(Frame& frame) {
    while (inEnd - inStart >= 2 && outCount < outFrameCapacity - originatedReserve) {
        const unsigned word = (static_cast<unsigned>(inBuffer[inStart]) << 8) |
                              static_cast<unsigned>(inBuffer[inStart + 1]);
        inStart += 2;
        if (word > frameMask) {
            ++garbled;
            continue;
        }
        frame = static_cast<Frame>(word);
        return true;
    }
    // The last frame of the read has been taken: what it brought goes on.
    if ((outCount > 0 || lowPending) && !outBlocked) {
        flush();
    }
    return false;
}

void TcpLink::send(Frame frame) {
    if (outCount == outFrameCapacity) {
        // receive() keeps the reserve free, and a device originates only a
        // frame or two before it needs one back, so this is never reached;
        // were it, the status line would show it.
        ++lost;
        return;
    }
    outQueue[(outHead + outCount) % outFrameCapacity] = frame & frameMask;
    ++outCount;
    if (inEnd - inStart < 2 && !outBlocked) {
        flush();
    }
}

void TcpLink::idle() {
    constexpr int most = 4;
    pollfd waits[2 * most];
    int handles[most];
    int count = 0;
    const int reading = waitHandles(handles, most);
    for (int i = 0; i < reading; ++i) {
        waits[count++] = pollfd{handles[i], POLLIN, 0};
    }
    const int writing = writeHandles(handles, most);
    for (int i = 0; i < writing; ++i) {
        waits[count++] = pollfd{handles[i], POLLOUT, 0};
    }
    if (count > 0 && ::poll(waits, static_cast<nfds_t>(count), 0) > 0) {
        for (int i = 0; i < count; ++i) {
            const short found = waits[i].revents;
            if (found != 0) {
                handleReady(waits[i].fd, (found & (POLLIN | POLLHUP | POLLERR)) != 0,
                            (found & (POLLOUT | POLLHUP | POLLERR)) != 0);
            }
        }
    }
    if (outState == OutState::down) {
        flush();
    }
}

int TcpLink::nextTurn_ms() const {
    if ((outCount == 0 && !lowPending) || outState != OutState::down || outAddressSize == 0) {
        return -1;
    }
    if (!attempted) {
        return 0;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(lastAttempt + retryInterval - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool TcpLink::wantsInput() const {
    return inSocket >= 0 && outCount == 0 && !lowPending && inEnd - inStart < 2;
}

int TcpLink::waitHandles(int* handles, int capacity) const {
    int count = 0;
    if (listenSocket >= 0 && count < capacity) {
        handles[count++] = listenSocket;
    }
    if (wantsInput() && count < capacity) {
        handles[count++] = inSocket;
    }
    if (outState == OutState::connected && count < capacity) {
        handles[count++] = outSocket;
    }
    return count;
}

int TcpLink::writeHandles(int* handles, int capacity) const {
    const bool waiting = outCount > 0 || lowPending;
    if (capacity > 0 &&
        (outState == OutState::connecting || (outState == OutState::connected && waiting))) {
        handles[0] = outSocket;
        return 1;
    }
    return 0;
}

void TcpLink::handleReady(int handle, bool input, bool output) {
    if (handle < 0) {
        return;
    }
    if (handle == listenSocket) {
        if (input) {
            acceptPending();
        }
    } else if (handle == inSocket) {
        if (input) {
            readInput();
        }
    } else if (handle == outSocket) {
        if (outState == OutState::connecting) {
            finishConnect();
        } else if (input) {
            checkOutClosed();
        }
        if (output && outState == OutState::connected) {
            outBlocked = false;
            flush();
        }
    }
}

void TcpLink::describe(char* text, int size) const {
    char in[96];
    if (inSocket >= 0) {
        std::snprintf(in, sizeof in, "connected");
    } else if (listenSocket >= 0) {
        std::snprintf(in, sizeof in, "listening");
    } else {
        std::snprintf(in, sizeof in, "cannot listen (%s)", std::strerror(listenError));
    }
    const char* out = "down";
    if (outAddressSize == 0) {
        out = "unknown host";
    } else if (outState == OutState::connected) {
        out = "connected";
    } else if (outState == OutState::connecting) {
        out = "connecting";
    }
    char counts[64] = "";
    if (garbled != 0 && lost != 0) {
        std::snprintf(counts, sizeof counts, ", garbled %ld, lost %ld", garbled, lost);
    } else if (garbled != 0) {
        std::snprintf(counts, sizeof counts, ", garbled %ld", garbled);
    } else if (lost != 0) {
        std::snprintf(counts, sizeof counts, ", lost %ld", lost);
    }
    std::snprintf(text, static_cast<std::size_t>(size), "in: %s, out: %s%s", in, out, counts);
}

void TcpLink::acceptPending() {
    // The newest connection from the previous device replaces an older one;
    // one from an address that is not allowed is closed unread, so that it
    // leaves the device connected and every frame where it was.
    for (;;) {
        sockaddr_storage peer = {};
        socklen_t peerSize = sizeof peer;
        const int accepted = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            return;
        }
        if (!allowedPeers.allows(peer)) {
            ::close(accepted);
            ++refused;
            peerAddressText(peer, lastRefused);
            continue;
        }
        closeIn();
        noDelay(accepted);
        inSocket = accepted;
    }
}

void TcpLink::readInput() {
    if (inSocket < 0) {
        return;
    }
    if (inStart > 0) {
        // Keep an odd byte waiting for its partner at the front.
        std::memmove(inBuffer, inBuffer + inStart, static_cast<std::size_t>(inEnd - inStart));
        inEnd -= inStart;
        inStart = 0;
    }
    const int room = static_cast<int>(sizeof inBuffer) - inEnd;
    if (room <= 0) {
        return;
    }
    const ssize_t got = ::recv(inSocket, inBuffer + inEnd, static_cast<std::size_t>(room), 0);
    if (got > 0) {
        inEnd += static_cast<int>(got);
    } else if (got == 0 || !wouldBlock(errno)) {
        closeIn();
    }
}

void TcpLink::closeIn() {
    if (inSocket >= 0) {
        ::close(inSocket);
        inSocket = -1;
    }
    // Whole frames already read stay; a half frame has no partner coming.
    if ((inEnd - inStart) % 2 == 1) {
        --inEnd;
        ++garbled;
    }
}

namespace {

// A connect to a port of this machine on which nothing listens can, when the
// kernel picks that same port as its own end, meet itself: a loop of one that
// would also keep the port from the device meant to listen there.
bool connectedToItself(int socket) {
    sockaddr_storage own{};
    sockaddr_storage peer{};
    socklen_t ownSize = sizeof own;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        return false;
    }
    return ownSize == peerSize && std::memcmp(&own, &peer, ownSize) == 0;
}

}  // namespace

void TcpLink::finishConnect() {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(outSocket, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0 || connectedToItself(outSocket)) {
        closeOut();
        return;
    }
    outState = OutState::connected;
}

void TcpLink::checkOutClosed() {
    // The next device sends us nothing; reading tells a close from noise.
    std::uint8_t discard[256];
    const ssize_t got = ::recv(outSocket, discard, sizeof discard, 0);
    if (got == 0 || (got < 0 && !wouldBlock(errno))) {
        closeOut();
    }
}

void TcpLink::startConnect() {
    if (outAddressSize == 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (attempted && now - lastAttempt < retryInterval) {
        return;
    }
    attempted = true;
    lastAttempt = now;
    outSocket = openSocket(outAddress.ss_family);
    if (outSocket < 0) {
        return;
    }
    noDelay(outSocket);
    if (::connect(outSocket, reinterpret_cast<const sockaddr*>(&outAddress), outAddressSize) == 0) {
        outState = OutState::connected;
        if (connectedToItself(outSocket)) {
            closeOut();
        }
    } else if (errno == EINPROGRESS) {
        outState = OutState::connecting;
    } else {
        closeOut();
    }
}

void TcpLink::closeOut() {
    if (outSocket >= 0) {
        ::close(outSocket);
        outSocket = -1;
    }
    outState = OutState::down;
    outBlocked = false;
    // The half-sent frame is lost with the connection.
    lowPending = false;
}

void TcpLink::flush() {
    if (outCount == 0 && !lowPending) {
        return;
    }
    if (outState == OutState::down) {
        startConnect();
    }
    if (outState == OutState::connecting) {
        // Asked here too, so that frames sent in a burst go out as soon as
        // the connection stands, not at the next turn.
        pollfd wait = {outSocket, POLLOUT, 0};
        if (::poll(&wait, 1, 0) == 1) {
            finishConnect();
        }
    }
    while (outState == OutState::connected && (outCount > 0 || lowPending)) {
        std::uint8_t bytes[1 + 2 * batchFrames];
        int size = 0;
        if (lowPending) {
            bytes[size++] = pendingLow;
        }
        int frames = 0;
        while (frames < outCount && frames < batchFrames) {
            const Frame frame = outQueue[(outHead + frames) % outFrameCapacity];
            bytes[size++] = static_cast<std::uint8_t>(frame >> 8);
            bytes[size++] = frameByte(frame);
            ++frames;
        }
        const ssize_t put =
            ::send(outSocket, bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0) {
            if (wouldBlock(errno)) {
                outBlocked = true;
            } else {
                closeOut();
            }
            return;
        }
        int done = static_cast<int>(put);
        if (lowPending && done > 0) {
            lowPending = false;
            --done;
        }
        const int whole = done / 2;
        outHead = (outHead + whole) % outFrameCapacity;
        outCount -= whole;
        if (done % 2 == 1) {
            pendingLow = frameByte(outQueue[outHead]);
            lowPending = true;
            outHead = (outHead + 1) % outFrameCapacity;
            --outCount;
        }
        if (put < size) {
            outBlocked = true;
            return;
        }
    }
}

}  // namespace wire
