// Loop throughput along the program's own device path (chip, service poll,
// frame handlers, queues), in process and over TCP on loopback beside a bare
// relay device on the same transport, and the CPU the program takes idle.
//
//   talvor_bench --benchmark_filter=Loop
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/batch_transfer.h"
#include "bench/child_program.h"
#include "bench/device_pass.h"
#include "bench/frame_rate.h"
#include "bench/tcp_ring.h"
#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "machine/chip.h"
#include "machine/port_bus.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "wire/sim_link.h"
#include "wire/tcp_link.h"

namespace {

using bench::acceptPatiently;
using bench::connectTo;
using bench::listenOnAnyPort;
using bench::portOf;
using bench::receiveFrame;
using bench::Relay;
using bench::RelayFigures;
using bench::Ring;
using bench::sendFrame;
using bench::threadCpuSeconds;
using wire::commandFrame;
using wire::dataFrame;
using wire::Frame;
using wire::readyFrame;

constexpr Frame aad0 = readyFrame(0x80);
constexpr Frame lad0 = commandFrame(0x20);
constexpr Frame tad0 = commandFrame(0x40);
constexpr Frame sda = readyFrame(0x60);
constexpr Frame eto = readyFrame(0x40);

// --- In process ------------------------------------------------------------

// A controller that keeps one frame on the ring at a time, as the loop's
// talker does: after set-up, either data to the listening PC, or SDA to the
// talking PC whose data frames it sends back.
class BenchPeer : public wire::LoopPeer {
  public:
    explicit BenchPeer(bool pcTalks) : talks(pcTalks) {}

    void frameArrived(Frame frame) override {
        ++arrived;
        if (step < setUpSteps()) {
            ++step;
            outstanding = false;
            return;
        }
        if (talks) {
            // The PC's data comes round through us; ETO ends a read.
            if (wire::isData(frame)) {
                echo = frame;
                echoWaiting = true;
                ++dataFrames;
            } else if (frame == eto) {
                outstanding = false;
            }
            return;
        }
        ++dataFrames;
        outstanding = false;
    }

    bool nextFrame(Frame& frame) override {
        if (echoWaiting) {
            echoWaiting = false;
            frame = echo;
            return true;
        }
        if (outstanding) {
            return false;
        }
        outstanding = true;
        if (step < setUpSteps()) {
            const Frame listenSetUp[] = {aad0, lad0};
            const Frame talkSetUp[] = {aad0, tad0};
            frame = talks ? talkSetUp[step] : listenSetUp[step];
        } else {
            frame = talks ? sda : dataFrame('A');
        }
        return true;
    }

    void idle() override {}

    long dataFrames = 0;
    long arrived = 0;

  private:
    static constexpr int setUpSteps() { return 2; }

    bool talks;
    int step = 0;
    bool outstanding = false;
    bool echoWaiting = false;
    Frame echo = 0;
};

void inProcess(benchmark::State& state, bool pcTalks) {
    BenchPeer peer(pcTalks);
    wire::SimLink link(peer);
    machine::Chip chip(link);
    machine::PortBus bus(&chip, machine::BusLayout{});
    const platform::PortAttachment attachment(bus);
    bench::bringUpChip();
    for (auto _ : state) {
        const long before = peer.dataFrames;
        while (peer.dataFrames == before) {
            if (pcTalks && loop::sendQueue.isEmpty()) {
                while (loop::sendQueue.put('A')) {
                }
            }
            bench::devicePass();
        }
    }
    state.SetItemsProcessed(peer.dataFrames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(peer.dataFrames), benchmark::Counter::kIsRate);
}

void LoopInProcessPcListens(benchmark::State& state) {
    inProcess(state, false);
}
void LoopInProcessPcTalks(benchmark::State& state) {
    inProcess(state, true);
}
BENCHMARK(LoopInProcessPcListens);
BENCHMARK(LoopInProcessPcTalks);

// --- Over TCP on loopback --------------------------------------------------

void LoopTcpRelay(benchmark::State& state) {
    Ring ring;
    ring.listener = listenOnAnyPort();
    long frames = 0;
    double cpu = 0;
    long tid = 0;
    {
        Relay relay(portOf(ring.listener));
        ring.toDevice = connectTo(relay.inPort());
        ring.fromDevice = acceptPatiently(ring.listener);
        if (ring.toDevice < 0 || ring.fromDevice < 0) {
            state.SkipWithError("relay not reached");
            return;
        }
        double rate = 0;
        frames = bench::measureRing(state, ring, dataFrame('A'), rate);
        shutdown(ring.toDevice, SHUT_WR);
        tid = relay.threadId();
        // The relay ends at the close and has its figure then.
        while (relay.cpuSeconds() == 0 && frames > 0) {
            std::this_thread::yield();
        }
        cpu = relay.cpuSeconds();
    }
    const double cpuPerFrame = frames > 0 ? cpu / static_cast<double>(frames) : 0;
    state.counters["cpu_us_per_frame"] = 1e6 * cpuPerFrame;
    state.counters["thread"] = static_cast<double>(tid);
}

// What the program is on the ring the benchmark drives.
enum class Role {
    passesOn,  // another device listens: data frames go straight on
    listens,   // the PC listens: each data frame is held, taken and answered
    talks,     // the PC talks after SDA: its data frames come back to it
};

// AAD 0 gives the PC address 0: LAD 0 and TAD 0 address it, LAD 1 another
// device.
constexpr Frame lad1 = commandFrame(0x21);

// The talker's data frames, each sent back to it as the loop brings it
// round; SDA again whenever it ends (its queue ran dry).
long measureTalker(benchmark::State& state, Ring& ring, double& rate) {
    long frames = 0;
    bool ok = sendFrame(ring.toDevice, sda);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Frame frame = 0;
        do {
            ok = ok && receiveFrame(ring.fromDevice, frame);
            ok = ok && sendFrame(ring.toDevice, wire::isData(frame) ? frame : sda);
        } while (ok && !wire::isData(frame));
        if (!ok) {
            state.SkipWithError("the talker stopped");
            break;
        }
        ++frames;
    }
    rate = bench::reportFrameRate(state, frames, start);
    return frames;
}

// The program as a device on the TCP loop, with its event loop as it runs:
// the device's passes in a thread of their own, whose processor time and
// thread id (for strace -ff) are reported beside those of a relay run just
// before.
void programOnTcp(benchmark::State& state, Role role) {
    constexpr long relayFrames = 20000;
    const RelayFigures relayNow = bench::relayBeside(relayFrames);
    Ring ring;
    ring.listener = listenOnAnyPort();
    host::HostOptions options;
    options.loop = host::LoopKind::tcp;
    options.inPort = 0;
    options.outPort = portOf(ring.listener);
    options.time = host::Time::real;
    host::Machine host(options, std::make_unique<frontend::HeadlessFrontend>(false));
    const platform::HostAttachment attachment(host);
    bench::bringUpChip();
    const std::uint16_t inPort = dynamic_cast<wire::TcpLink&>(*host.link()).listeningPort();

    std::atomic<bool> stop = false;
    std::atomic<double> deviceCpu = 0;
    std::atomic<long> deviceThread = 0;
    std::thread device([&] {
        deviceThread = gettid();
        const double before = threadCpuSeconds();
        while (!stop.load(std::memory_order_relaxed)) {
            if (role == Role::talks) {
                while (loop::sendQueue.put('A') != 0) {
                }
            }
            bench::devicePass();
        }
        deviceCpu = threadCpuSeconds() - before;
    });
    ring.toDevice = connectTo(inPort);
    bool ready = ring.toDevice >= 0 && sendFrame(ring.toDevice, aad0);
    ring.fromDevice = ready ? acceptPatiently(ring.listener) : -1;
    Frame back = 0;
    ready = ring.fromDevice >= 0 && receiveFrame(ring.fromDevice, back) && back == aad0 + 1;
    const Frame addressing = role == Role::passesOn ? lad1 : role == Role::listens ? lad0 : tad0;
    ready = ready && ring.roundTrip(addressing, addressing);
    double rate = 0;
    long frames = 0;
    if (!ready) {
        state.SkipWithError("the program did not join the loop");
    } else if (role == Role::talks) {
        frames = measureTalker(state, ring, rate);
    } else {
        frames = bench::measureRing(state, ring, dataFrame('A'), rate);
    }
    // The previous device's close ends the device's wait, and it sees the
    // stop.
    stop = true;
    shutdown(ring.toDevice, SHUT_WR);
    device.join();
    if (relayNow.framesPerSecond > 0) {
        state.counters["of_relay"] = rate / relayNow.framesPerSecond;
    }
    const double cpuPerFrame = frames > 0 ? deviceCpu / static_cast<double>(frames) : 0;
    state.counters["cpu_us_per_frame"] = 1e6 * cpuPerFrame;
    if (relayNow.cpuPerFrame > 0) {
        state.counters["cpu_of_relay"] = cpuPerFrame / relayNow.cpuPerFrame;
    }
    state.counters["thread"] = static_cast<double>(deviceThread);
}

void LoopTcpProgramPassesOn(benchmark::State& state) {
    programOnTcp(state, Role::passesOn);
}
void LoopTcpProgramListens(benchmark::State& state) {
    programOnTcp(state, Role::listens);
}
void LoopTcpProgramTalks(benchmark::State& state) {
    programOnTcp(state, Role::talks);
}

// talvor-handheld beside this program, as the controller of a TCP loop on
// two free ports.
struct HandheldProgram {
    explicit HandheldProgram(std::uint16_t pcPort)
        : port(bench::freePort()),
          program("talvor-handheld",
                  {"--in=" + std::to_string(port), "--out=127.0.0.1:" + std::to_string(pcPort)}) {}

    std::uint16_t port;
    bench::ChildProgram program;
};

// A batch transfer of 100 KB over TCP with talvor-handheld as the
// controller: each data byte is one frame round the loop, as each of the
// relay's frames is, so the rate of data frames is a share of the relay's.
void transferOverTcp(benchmark::State& state, bool upload) {
    constexpr int fileBytes = 100'000;
    constexpr long relayFrames = 20000;
    const RelayFigures relayNow = bench::relayBeside(relayFrames);
    char pattern[] = "/tmp/talvor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    const std::filesystem::path directory = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    bench::writeTextFile("tcp.txt", fileBytes);
    const std::uint16_t pcPort = bench::freePort();
    HandheldProgram handheld(pcPort);
    host::HostOptions options;
    options.loop = host::LoopKind::tcp;
    options.inPort = pcPort;
    options.outPort = handheld.port;
    options.time = host::Time::real;
    // An upload needs the file on the handheld first; the download is not timed then.
    options.batch[0] = {host::BatchDirection::download, "tcp.txt"};
    options.batch[1] = {host::BatchDirection::upload, "TCP"};
    options.batchCount = upload ? 2 : 1;
    double rate = 0;
    for (auto _ : state) {
        const bench::TimedTransfer timed = handheld.program.running()
                                               ? bench::timeBatchTransfer(options, upload ? 2 : 1)
                                               : bench::TimedTransfer{};
        if (timed.seconds <= 0) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        state.SetIterationTime(timed.seconds);
        rate = static_cast<double>(timed.bytes) / timed.seconds;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    state.counters["data_frames_per_s"] = rate;
    if (relayNow.framesPerSecond > 0) {
        state.counters["of_relay"] = rate / relayNow.framesPerSecond;
    }
}

void LoopTcpTransferDownload(benchmark::State& state) {
    transferOverTcp(state, false);
}
void LoopTcpTransferUpload(benchmark::State& state) {
    transferOverTcp(state, true);
}

// The relay runs first, so that the program's figures can be given as a
// share of it.
BENCHMARK(LoopTcpRelay)->UseRealTime();
BENCHMARK(LoopTcpProgramPassesOn)->UseRealTime();
BENCHMARK(LoopTcpProgramListens)->UseRealTime();
BENCHMARK(LoopTcpProgramTalks)->UseRealTime();
const bool counted = bench::registerCounted("TcpRelay", LoopTcpRelay) &&
                     bench::registerCounted("TcpPassesOn", LoopTcpProgramPassesOn) &&
                     bench::registerCounted("TcpListens", LoopTcpProgramListens) &&
                     bench::registerCounted("TcpTalks", LoopTcpProgramTalks);
BENCHMARK(LoopTcpTransferDownload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LoopTcpTransferUpload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// --- Idle ------------------------------------------------------------------

// Ten seconds of the whole program's main loop with nothing to do.
void idleProgram(benchmark::State& state, host::LoopKind loop) {
    constexpr auto idleTime = std::chrono::seconds(10);
    host::HostOptions options;
    options.loop = loop;
    options.inPort = 0;
    options.time = host::Time::real;
    host::Machine host(options, std::make_unique<frontend::HeadlessFrontend>(false));
    const platform::HostAttachment attachment(host);
    program::loadProgramState();
    const char* const arguments[] = {"talvor"};
    for (auto _ : state) {
        try {
            program::startProgram(1, arguments);
            const double before = threadCpuSeconds();
            const auto until = std::chrono::steady_clock::now() + idleTime;
            // The clock is read now and then, so that the figure is the program's.
            bool running = true;
            while (running && std::chrono::steady_clock::now() < until) {
                for (int pass = 0; running && pass < 1000; ++pass) {
                    // Nothing else would end the wait of a program with
                    // nothing to do.
                    host.idle().wakeBy(until);
                    running = program::mainLoopPass();
                }
            }
            const double used = threadCpuSeconds() - before;
            state.counters["cpu_s"] = used;
            state.counters["cpu_percent"] =
                100.0 * used / std::chrono::duration<double>(idleTime).count();
        } catch (const platform::ProgramExit& exit) {
            state.SkipWithError("the program ended");
        }
    }
}

void LoopIdleSimulated(benchmark::State& state) {
    idleProgram(state, host::LoopKind::simulated);
}
void LoopIdleTcp(benchmark::State& state) {
    idleProgram(state, host::LoopKind::tcp);
}
BENCHMARK(LoopIdleSimulated)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(LoopIdleTcp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
