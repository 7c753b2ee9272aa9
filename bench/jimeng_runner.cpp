// Runner overhead per call against the stand-in tool answering at once: spawn, drain, classify. The
// percentiles come from Google Benchmark's repetitions (median) and the custom p99 counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "jimeng/runner.h"
#include "scale.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

void BM_RunnerCall(benchmark::State& state) {
    test_support::TempDir dir;
    jimeng::JimengPaths paths{dir / "jimeng"};
    std::filesystem::create_directories(paths.bin_dir());
    std::filesystem::copy_file(test_support::build_dir() / "fake-dreamina", jimeng::jimeng_cli_exe_path(paths));
    // The owner needs the execute bit, or the copy could not be started.
    std::filesystem::permissions(jimeng::jimeng_cli_exe_path(paths), std::filesystem::perms(0755));
    jimeng::JimengSettings settings;
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto result = jimeng::run_jimeng_cli({.timeout_secs = 60, .paths = paths, .args = {"canvas", "ls"}}, settings);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!result)
            state.SkipWithError("run failed");
    }
    std::sort(micros.begin(), micros.end());
    // Indexing an empty vector would be undefined.
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        // Sorted samples, so the index is the rank: 200 calls give index 198, and 5 calls give 4,
        // the slowest.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_RunnerCall)->Unit(benchmark::kMillisecond)->Iterations(bench::pick(200, 5));

}  // namespace
