// Transfers of 1 MB each way on the built-in loop, as a batch run makes
// them: the whole program, from the transfer's begin (the key's answer) to
// the last byte written or queued.
//
//   talvor_bench --benchmark_filter=Transfer
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/batch_transfer.h"
#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "transfer/transfer_progress.h"

namespace bench {

void writeTextFile(const std::string& path, int bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    unsigned seed = 1;
    for (int written = 0, line = 0; written < bytes; ++line) {
        seed = seed * 1103515245u + 12345u;
        char text[128];
        const int filler = static_cast<int>((seed >> 16) % 60);
        const int length =
            std::snprintf(text, sizeof text, "line %d of a long text %.*s\n", line, filler,
                          "............................................"
                          "................");
        std::fwrite(text, 1, static_cast<std::size_t>(length), file);
        written += length;
    }
    std::fclose(file);
}

namespace {

using Clock = std::chrono::steady_clock;

// A headless front end that notes when the timed transfer begins and ends:
// the host asks it whether to draw at every idle turn, and a program at work
// still takes a turn every few milliseconds.
class TimingFrontend : public frontend::HeadlessFrontend {
  public:
    explicit TimingFrontend(std::uint32_t timedSerial)
        : HeadlessFrontend(false), serial(timedSerial) {}

    bool outdated(machine::Devices& devices, const char* loopStatus) override {
        const transfer::Progress& progress = transfer::progress;
        if (progress.serial == serial) {
            if (progress.outcome == transfer::Outcome::running && begun == Clock::time_point{}) {
                begun = Clock::now();
            } else if (progress.outcome == transfer::Outcome::completed && timed.seconds < 0) {
                timed.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                timed.bytes = progress.bytesTotal;
            }
        }
        return HeadlessFrontend::outdated(devices, loopStatus);
    }

    TimedTransfer timed;

  private:
    std::uint32_t serial;
    Clock::time_point begun{};
};

}  // namespace

TimedTransfer timeBatchTransfer(const host::HostOptions& options, int timed) {
    auto frontend = std::make_unique<TimingFrontend>(static_cast<std::uint32_t>(timed));
    const TimingFrontend& timing = *frontend;
    host::Machine machine(options, std::move(frontend));
    const platform::HostAttachment attachment(machine);
    program::loadProgramState();
    const char* const arguments[] = {"talvor"};
    try {
        program::startProgram(1, arguments);
        while (program::mainLoopPass()) {
        }
        program::finishProgram();
    } catch (const platform::ProgramExit&) {
        return TimedTransfer{};
    }
    return machine.exitStatus(0) == 0 ? timing.timed : TimedTransfer{};
}

}  // namespace bench

namespace {

constexpr int megabyte = 1'000'000;

// A directory of its own for the files of one benchmark.
class BenchDirectory {
  public:
    BenchDirectory() {
        char pattern[] = "/tmp/talvor-bench-XXXXXX";
        path = mkdtemp(pattern) != nullptr ? pattern : "";
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    BenchDirectory(const BenchDirectory&) = delete;
    BenchDirectory& operator=(const BenchDirectory&) = delete;

  private:
    std::filesystem::path path;
    std::filesystem::path previous;
};

void transferOnTheBuiltInLoop(benchmark::State& state, bool upload) {
    const BenchDirectory directory;
    bench::writeTextFile("big.txt", megabyte);
    host::HostOptions options;
    options.time = host::Time::real;
    // An upload needs the file on the handheld first; the download is not timed then.
    options.batch[0] = {host::BatchDirection::download, "big.txt"};
    options.batch[1] = {host::BatchDirection::upload, "BIG"};
    options.batchCount = upload ? 2 : 1;
    for (auto _ : state) {
        const bench::TimedTransfer timed = bench::timeBatchTransfer(options, upload ? 2 : 1);
        if (timed.seconds < 0) {
            state.SkipWithError("the transfer did not complete");
            return;
        }
        state.SetIterationTime(timed.seconds);
        state.counters["loop_bytes"] = static_cast<double>(timed.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * megabyte);
}

void TransferSimulatedDownload1MB(benchmark::State& state) {
    transferOnTheBuiltInLoop(state, false);
}
void TransferSimulatedUpload1MB(benchmark::State& state) {
    transferOnTheBuiltInLoop(state, true);
}
BENCHMARK(TransferSimulatedDownload1MB)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TransferSimulatedUpload1MB)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
