// How the loop benchmarks report a run of frames.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace bench {

// Sets the benchmark's items and its frames_per_s counter for `frames`
// since `start`, and gives the rate.
inline double reportFrameRate(benchmark::State& state, long frames,
                              std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    return elapsed.count() > 0 ? static_cast<double>(frames) / elapsed.count() : 0;
}

// Frames in the short and the long fixed run of a counted benchmark:
// bench/count-instructions subtracts the one from the other, leaving the
// work of the frames between them without the set-up both share.
constexpr long countedFrames[] = {1000, 20000};

// Registers `function` as "Counted<name>/iterations:N" for each of
// countedFrames, one frame an iteration.
inline bool registerCounted(const char* name, void (*function)(benchmark::State&)) {
    for (const long frames : countedFrames) {
        benchmark::RegisterBenchmark((std::string("Counted") + name).c_str(), function)
            ->Iterations(frames)
            ->UseRealTime();
    }
    return true;
}

}  // namespace bench
