// The whole program as a process on a TCP loop that the benchmark drives as
// the loop's controller, headless or in a real terminal (tmux): its main
// loop, its screen and the drawing of it included, beside a relay run just
// before on the same transport.
//
//   talvor_bench --benchmark_filter=LoopTcpProcess
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_program.h"
#include "bench/frame_rate.h"
#include "bench/tcp_ring.h"
#include "wire/frame.h"

namespace {

using wire::Frame;

constexpr Frame aad0 = wire::readyFrame(0x80);
constexpr Frame lad0 = wire::commandFrame(0x20);
constexpr Frame lad1 = wire::commandFrame(0x21);
constexpr Frame passedFrame = wire::dataFrame('A');

// Processor seconds a process has taken, from /proc; -1 when it is gone.
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // The fields after the command's name, which ends with the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program on a TCP loop, listening on `in` and sending to `out`:
// headless, as a child with its keys held open and its output dropped, or
// in a tmux server of its own.
class ProgramProcess {
  public:
    ProgramProcess(std::uint16_t in, std::uint16_t out, bool inTmux) {
        std::vector<std::string> arguments = {"--no-config", "--loop=tcp",
                                              "--in=" + std::to_string(in),
                                              "--out=127.0.0.1:" + std::to_string(out)};
        if (!inTmux) {
            arguments.insert(arguments.begin(), "--headless");
            headless = std::make_unique<bench::ChildProgram>("talvor", arguments);
            return;
        }
        std::string command = "exec " + bench::builtProgram("talvor");
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        socket = "talvor-bench-" + std::to_string(getpid());
        const std::string start =
            "tmux -L " + socket + " -f /dev/null new-session -d -x 100 -y 32 '" + command + "'";
        if (std::system(start.c_str()) == 0) {
            panePid = paneProcess();
        }
    }
    ~ProgramProcess() {
        if (!socket.empty()) {
            std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t processId() const { return headless ? headless->processId() : panePid; }

  private:
    pid_t paneProcess() const {
        std::FILE* pipe =
            popen(("tmux -L " + socket + " display -p -t 0 '#{pane_pid}'").c_str(), "r");
        long number = -1;
        if (pipe != nullptr) {
            if (std::fscanf(pipe, "%ld", &number) != 1) {
                number = -1;
            }
            pclose(pipe);
        }
        return static_cast<pid_t>(number);
    }

    std::unique_ptr<bench::ChildProgram> headless;
    std::string socket;  // the tmux server's, "" when headless
    pid_t panePid = -1;
};

// Connects to the program's listening port once it is there.
int connectWhenListening(std::uint16_t port) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        const int socket = bench::connectTo(port);
        if (socket >= 0) {
            return socket;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// `addressing` makes the program the listener (LAD 0) or another device's
// passer-on (LAD 1); then data frames go round while the benchmark runs.
void programProcess(benchmark::State& state, Frame addressing, bool inTmux) {
    constexpr long relayFrames = 20000;
    const bench::RelayFigures relayNow = bench::relayBeside(relayFrames);
    bench::Ring ring;
    ring.listener = bench::listenOnAnyPort();
    const std::uint16_t programPort = bench::freePort();
    const ProgramProcess program(programPort, bench::portOf(ring.listener), inTmux);
    ring.toDevice = program.processId() > 0 ? connectWhenListening(programPort) : -1;
    bool ready = ring.toDevice >= 0 && bench::sendFrame(ring.toDevice, aad0);
    ring.fromDevice = ready ? bench::acceptPatiently(ring.listener) : -1;
    Frame back = 0;
    ready = ring.fromDevice >= 0 && bench::receiveFrame(ring.fromDevice, back) && back == aad0 + 1;
    ready = ready && ring.roundTrip(addressing, addressing);
    if (!ready) {
        state.SkipWithError("the program did not join the loop");
        return;
    }
    const double cpuBefore = processCpuSeconds(program.processId());
    double rate = 0;
    const long frames = bench::measureRing(state, ring, passedFrame, rate);
    const double cpu = processCpuSeconds(program.processId()) - cpuBefore;
    if (relayNow.framesPerSecond > 0) {
        state.counters["of_relay"] = rate / relayNow.framesPerSecond;
    }
    if (frames > 0) {
        const double cpuPerFrame = cpu / static_cast<double>(frames);
        state.counters["cpu_us_per_frame"] = 1e6 * cpuPerFrame;
        if (relayNow.cpuPerFrame > 0) {
            state.counters["cpu_of_relay"] = cpuPerFrame / relayNow.cpuPerFrame;
        }
    }
}

void LoopTcpProcessListensHeadless(benchmark::State& state) {
    programProcess(state, lad0, false);
}
void LoopTcpProcessPassesOnHeadless(benchmark::State& state) {
    programProcess(state, lad1, false);
}
void LoopTcpProcessListensInTmux(benchmark::State& state) {
    programProcess(state, lad0, true);
}
void LoopTcpProcessPassesOnInTmux(benchmark::State& state) {
    programProcess(state, lad1, true);
}

// Long enough for the process's processor time, counted in clock ticks, to
// be read to a percent or so.
constexpr double processSeconds = 3;
BENCHMARK(LoopTcpProcessListensHeadless)->UseRealTime()->MinTime(processSeconds);
BENCHMARK(LoopTcpProcessPassesOnHeadless)->UseRealTime()->MinTime(processSeconds);
BENCHMARK(LoopTcpProcessListensInTmux)->UseRealTime()->MinTime(processSeconds);
BENCHMARK(LoopTcpProcessPassesOnInTmux)->UseRealTime()->MinTime(processSeconds);

}  // namespace
