// A trivial synchronous command through the whole invoke road of the headless back end: permission
// check, dispatcher, wrapper, reply. Reports the median and the 99th percentile of one round trip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "support/headless_app.h"

static void BM_InvokeTrivialSyncCommand(benchmark::State& state) {
    test_support::HeadlessApp app;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fw::Payload payload;
        auto reply = app.invoke_async("clear_logs", std::move(payload)).get();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reply);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_InvokeTrivialSyncCommand)->MinTime(2.0);
