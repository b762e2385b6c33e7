// How the loop benchmarks report a run of frames.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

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

}  // namespace bench
