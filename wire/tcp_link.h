// The virtual loop over TCP: frames from the previous device arrive on the one
// connection accepted at the listening address, frames for the next device go
// out on a connection made lazily, and made again after a loss. Each frame is
// two bytes, high byte first. Never blocks.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>

#include "wire/allowed_peers.h"
#include "wire/loop_link.h"

namespace wire {

class TcpLink : public LoopLink {
  public:
    // Frames that wait for the next device. The previous device is read
    // only while none wait, one buffer at a time, so they never overflow.
    static constexpr int outFrameCapacity = 8192;
    // Bytes taken from the previous device in one read.
    static constexpr int inBufferSize = 8192;

    // Listens at once; connects out when the first frame is sent. The
    // previous device is taken only from the addresses `allowed` admits.
    TcpLink(const char* listenAddress, std::uint16_t listenPort, const char* outHost,
            std::uint16_t outPort, const AllowedPeers& allowed = AllowedPeers{});
    ~TcpLink() override;

    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    // Looks at every socket without waiting and serves what is ready.
    void idle() override;
    // While frames wait for a device that is not there: when to try again.
    int nextTurn_ms() const override;
    // The listening socket, and the previous device's socket while the link
    // can take its frames; the next device's, to see it close.
    int waitHandles(int* handles, int capacity) const override;
    // The next device's socket while a connect is under way or frames wait.
    int writeHandles(int* handles, int capacity) const override;
    void handleReady(int handle, bool input, bool output) override;
    void describe(char* text, int size) const override;

    // The port actually listened on (useful when 0 asked for any), 0 when
    // not listening.
    std::uint16_t listeningPort() const;
    // Why listening failed (an errno value), 0 while listening.
    int listenFailure() const { return listenSocket >= 0 ? 0 : listenError; }
    // Listening on an address other hosts can reach.
    bool listensBeyondLoopback() const { return listenSocket >= 0 && beyondLoopback; }
    bool inConnected() const { return inSocket >= 0; }
    bool outConnected() const { return outState == OutState::connected; }
    long garbledFrames() const { return garbled; }
    // Connections closed at once because their address is not allowed, and
    // the address of the last of them.
    long refusedConnections() const { return refused; }
    const char* lastRefusedPeer() const { return lastRefused; }
    // Frames that wait for the next device.
    int waitingFrames() const { return outCount; }

  private:
    enum class OutState { down, connecting, connected };
    using Clock = std::chrono::steady_clock;

    bool wantsInput() const;
    void acceptPending();
    void readInput();
    void closeIn();
    void finishConnect();
    void checkOutClosed();
    void startConnect();
    void closeOut();
    void flush();

    AllowedPeers allowedPeers;
    int listenSocket = -1;
    int listenError = 0;
    bool beyondLoopback = false;
    int inSocket = -1;
    std::uint8_t inBuffer[inBufferSize] = {};
    int inStart = 0;
    int inEnd = 0;

    sockaddr_storage outAddress = {};
    socklen_t outAddressSize = 0;
    int outSocket = -1;
    OutState outState = OutState::down;
    Clock::time_point lastAttempt = {};
    bool attempted = false;
    Frame outQueue[outFrameCapacity] = {};
    int outHead = 0;
    int outCount = 0;
    // The next device took part of what was written: wait for room.
    bool outBlocked = false;
    // The low byte of a frame whose high byte alone went out.
    bool lowPending = false;
    std::uint8_t pendingLow = 0;

    long garbled = 0;
    long lost = 0;
    long refused = 0;
    char lastRefused[peerTextSize] = "";
};

}  // namespace wire
