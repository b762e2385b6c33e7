// The TCP loop. Every socket is non-blocking and every send passes
// MSG_NOSIGNAL, so a peer that vanishes costs frames, never the program. The
// stream carries frames as two bytes, high byte first; a word above 0x7FF
// cannot be a frame and is dropped and counted.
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

constexpr int maxSkip = 64;
constexpr auto retryInterval = std::chrono::milliseconds(200);
constexpr int batchFrames = 256;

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
                 std::uint16_t outPort) {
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
    for (;;) {
        if (inEnd - inStart >= 2) {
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
        if (skipLeft > 0) {
            --skipLeft;
            return false;
        }
        // New connections are taken in the idle turn, which the wait for
        // input starts as soon as one arrives.
        if (inSocket < 0) {
            return false;
        }
        const int before = inEnd;
        readInput();
        if (inEnd == before) {
            skip = skip == 0 ? 1 : (skip * 2 > maxSkip ? maxSkip : skip * 2);
            skipLeft = skip;
            return false;
        }
        skip = 0;
    }
}

void TcpLink::send(Frame frame) {
    if (outCount == outFrameCapacity) {
        outHead = (outHead + 1) % outFrameCapacity;
        --outCount;
        ++dropped;
    }
    outQueue[(outHead + outCount) % outFrameCapacity] = frame & frameMask;
    ++outCount;
    flush();
    // The answer to what was just sent comes round soon: look at once.
    skip = 0;
    skipLeft = 0;
}

void TcpLink::idle() {
    acceptPending();
    readInput();
    checkOut();
    flush();
    skip = 0;
    skipLeft = 0;
}

int TcpLink::waitHandles(int* handles, int capacity) const {
    int count = 0;
    if (listenSocket >= 0 && count < capacity) {
        handles[count++] = listenSocket;
    }
    if (inSocket >= 0 && count < capacity) {
        handles[count++] = inSocket;
    }
    return count;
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
    if (garbled != 0 && dropped != 0) {
        std::snprintf(counts, sizeof counts, ", garbled %ld, dropped %ld", garbled, dropped);
    } else if (garbled != 0) {
        std::snprintf(counts, sizeof counts, ", garbled %ld", garbled);
    } else if (dropped != 0) {
        std::snprintf(counts, sizeof counts, ", dropped %ld", dropped);
    }
    std::snprintf(text, static_cast<std::size_t>(size), "in: %s, out: %s%s", in, out, counts);
}

void TcpLink::acceptPending() {
    if (listenSocket < 0) {
        return;
    }
    // Asked first: a failing accept costs the kernel a socket.
    pollfd wait = {listenSocket, POLLIN, 0};
    if (::poll(&wait, 1, 0) <= 0) {
        return;
    }
    // The newest connection from the previous device replaces an older one.
    for (;;) {
        const int accepted =
            ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            return;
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

void TcpLink::checkOut() {
    if (outSocket < 0) {
        return;
    }
    const int events = POLLIN | (outState == OutState::connecting ? POLLOUT : 0);
    pollfd wait = {outSocket, static_cast<short>(events), 0};
    if (::poll(&wait, 1, 0) <= 0) {
        return;
    }
    if (outState == OutState::connecting) {
        if ((wait.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            return;
        }
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(outSocket, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || connectedToItself(outSocket)) {
            closeOut();
            return;
        }
        outState = OutState::connected;
    }
    if ((wait.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        // The next device sends us nothing; reading tells a close from noise.
        std::uint8_t discard[256];
        const ssize_t got = ::recv(outSocket, discard, sizeof discard, 0);
        if (got == 0 || (got < 0 && !wouldBlock(errno))) {
            closeOut();
        }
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
        checkOut();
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
            if (!wouldBlock(errno)) {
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
            return;
        }
    }
}

}  // namespace wire
