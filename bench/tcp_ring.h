// The controller's end of a loop over TCP on loopback, for the benchmarks
// that drive a device through it, and the transport's own limit beside it: a
// relay that passes every frame straight on.
#pragma once

#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "wire/frame.h"

namespace bench {

// The processor time of the calling thread.
double threadCpuSeconds();

// Sockets that give up after a few seconds instead of hanging.
int listenOnAnyPort();
std::uint16_t portOf(int socket);
int connectTo(std::uint16_t port);  // -1 when nothing listens
int acceptPatiently(int listener);
// A loopback port that nothing listens on now.
std::uint16_t freePort();

bool sendFrame(int socket, wire::Frame frame);
bool receiveFrame(int socket, wire::Frame& frame);

// The controller's end of a ring: frames go to the device, come back from it.
struct Ring {
    int listener = -1;  // where the device connects out to
    int toDevice = -1;
    int fromDevice = -1;

    Ring() = default;
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // One frame round the ring; false when it did not come back as sent
    // (`expected` when the device changes it).
    bool roundTrip(wire::Frame frame, wire::Frame expected);
};

// The transport's own limit: a device that passes every byte on at once and
// does nothing else, as a plain event loop does: it waits in poll(2), reads
// what came and writes it on, three system calls a frame.
class Relay {
  public:
    explicit Relay(std::uint16_t outPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t inPort() const { return portOf(listener); }
    // The relay thread's processor time while it relayed, and its id for a
    // system call count (strace -ff).
    double cpuSeconds() const { return cpu; }
    long threadId() const { return tid; }

  private:
    void run();

    int listener;
    std::uint16_t out;
    std::thread worker;
    std::atomic<double> cpu = 0;
    std::atomic<long> tid = 0;
};

// Round trips of `frame` while the benchmark runs; the frames per second.
long measureRing(benchmark::State& state, Ring& ring, wire::Frame frame, double& rate);

// The relay's figures from a run of its own just before a device's, so that
// the two are measured under the same load.
struct RelayFigures {
    double framesPerSecond = 0;
    double cpuPerFrame = 0;
};
RelayFigures relayBeside(long frames);

}  // namespace bench
