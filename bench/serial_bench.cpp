// Frames through the emulated USB serial bridge: the program's device path
// on the serial link, beside a bare device that passes every byte back at
// once, on the same kind of line in the same run.
//
//   talvor_bench --benchmark_filter=Serial
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/device_pass.h"
#include "bench/frame_rate.h"
#include "bridge/bridge_emulator.h"
#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "platform/host.h"
#include "wire/bridge_bytes.h"
#include "wire/serial_link.h"

namespace {

using wire::Frame;

constexpr int lineBaud = 230400;
constexpr Frame passedFrame = wire::dataFrame('A');

// The controller's side behind the bridge: one frame on the ring at a time.
class Ring : public wire::LoopLink {
  public:
    bool receive(Frame& frame) override {
        if (out) {
            return false;
        }
        out = true;
        frame = passedFrame;
        return true;
    }
    void send(Frame frame) override {
        out = false;
        wrong = wrong || frame != passedFrame;
        ++returned;
    }
    void describe(char* text, int size) const override { text[0] = size > 0 ? '\0' : text[0]; }

    bool out = false;
    bool wrong = false;
    long returned = 0;
};

// Steps the bridge until one more frame has come round; false after 5 s.
bool roundTrip(bridge::BridgeEmulator& emulator, Ring& ring) {
    const long before = ring.returned;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ring.returned == before) {
        emulator.step();
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
    }
    return !ring.wrong;
}

// Frames of the bare device's run that each program run measures just
// before its own, so that both figures come under the same load.
constexpr long pairedFrames = 20000;

// Until the device behind the line has started the bridge and passed a frame.
bool joined(bridge::BridgeEmulator& emulator, Ring& ring) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!emulator.identifyPassed() && std::chrono::steady_clock::now() < giveUp) {
        emulator.step();
    }
    return emulator.identifyPassed() && roundTrip(emulator, ring);
}

void measure(benchmark::State& state, bridge::BridgeEmulator& emulator, Ring& ring, double& rate) {
    if (!joined(emulator, ring)) {
        state.SkipWithError("the device did not join the line");
        return;
    }
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!roundTrip(emulator, ring)) {
            state.SkipWithError("a frame did not come back");
            break;
        }
        ++frames;
    }
    rate = bench::reportFrameRate(state, frames, start);
}

// The line's own limit: a device that starts the bridge, then sends every
// byte straight back as soon as the line wakes it.
void bareDevice(const char* path, const std::atomic<bool>& stop) {
    const int line = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0) {
        return;
    }
    termios settings = {};
    ::tcgetattr(line, &settings);
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    ::cfsetspeed(&settings, wire::SerialLink::speedOf(lineBaud));
    ::tcsetattr(line, TCSANOW, &settings);
    wire::bridge::Encoder encoder;
    for (const Frame command : {wire::bridge::startCommand, wire::bridge::passIdentifyCommand}) {
        std::uint8_t bytes[wire::bridge::Encoder::maxBytes];
        const int count = encoder.encode(command, wire::bridge::ByteForm::sevenBit, bytes);
        if (::write(line, bytes, static_cast<std::size_t>(count)) != count) {
            break;
        }
        pollfd wait = {line, POLLIN, 0};
        std::uint8_t answer = 0;
        if (::poll(&wait, 1, 1000) != 1 || ::read(line, &answer, 1) != 1) {
            break;
        }
    }
    std::uint8_t bytes[256];
    while (!stop.load(std::memory_order_relaxed)) {
        pollfd wait = {line, POLLIN, 0};
        if (::poll(&wait, 1, 100) != 1) {
            continue;
        }
        const ssize_t got = ::read(line, bytes, sizeof bytes);
        if (got > 0 && ::write(line, bytes, static_cast<std::size_t>(got)) != got) {
            break;
        }
    }
    ::close(line);
}

void SerialBareDevice(benchmark::State& state) {
    Ring ring;
    bridge::BridgeEmulator emulator(
        ring, {.baud = lineBaud, .form = wire::bridge::ByteForm::sevenBit, .linkPath = ""});
    std::atomic<bool> stop = false;
    std::thread device([&] { bareDevice(emulator.linePath(), stop); });
    double rate = 0;
    measure(state, emulator, ring, rate);
    stop = true;
    device.join();
}

// The bare device's frames per second over `frames` round trips; 0 when it
// did not run.
double bareRun(long frames) {
    Ring ring;
    bridge::BridgeEmulator emulator(
        ring, {.baud = lineBaud, .form = wire::bridge::ByteForm::sevenBit, .linkPath = ""});
    std::atomic<bool> stop = false;
    std::thread device([&] { bareDevice(emulator.linePath(), stop); });
    double rate = 0;
    if (joined(emulator, ring)) {
        const auto start = std::chrono::steady_clock::now();
        long done = 0;
        while (done < frames && roundTrip(emulator, ring)) {
            ++done;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        rate = done == frames ? static_cast<double>(done) / elapsed.count() : 0;
    }
    stop = true;
    device.join();
    return rate;
}

// The program on the serial link, passing on the frames not meant for it.
void SerialProgram(benchmark::State& state) {
    const double bareRate = bareRun(pairedFrames);
    Ring ring;
    bridge::BridgeEmulator emulator(
        ring, {.baud = lineBaud, .form = wire::bridge::ByteForm::sevenBit, .linkPath = ""});
    host::HostOptions options;
    options.loop = host::LoopKind::serial;
    std::snprintf(options.serialDevice, sizeof options.serialDevice, "%s", emulator.linePath());
    options.baud = lineBaud;
    options.time = host::Time::real;
    host::Machine host(options, std::make_unique<frontend::HeadlessFrontend>(false));
    const platform::HostAttachment attachment(host);
    bench::bringUpChip();
    std::atomic<bool> stop = false;
    std::thread device([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            bench::devicePass();
        }
    });
    double rate = 0;
    measure(state, emulator, ring, rate);
    stop = true;
    device.join();
    if (bareRate > 0) {
        state.counters["of_bare"] = rate / bareRate;
    }
}

BENCHMARK(SerialBareDevice)->UseRealTime();
BENCHMARK(SerialProgram)->UseRealTime();
const bool counted = bench::registerCounted("SerialBareDevice", SerialBareDevice) &&
                     bench::registerCounted("SerialProgram", SerialProgram);

}  // namespace
