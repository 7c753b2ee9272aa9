// A trivial synchronous command through the whole invoke road of the headless back end: permission
// check, dispatcher, wrapper, reply. Reports the median and the 99th percentile of one round trip, on
// the machine as it is and with every core kept busy by spinning threads (a loaded machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "scale.h"
#include "support/headless_app.h"

namespace {

// Spins one thread per core until destroyed.
class BusyCores {
  public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void invoke_round_trips(benchmark::State& state) {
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

void BM_InvokeTrivialSyncCommand(benchmark::State& state) {
    invoke_round_trips(state);
}
BENCHMARK(BM_InvokeTrivialSyncCommand)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

void BM_InvokeTrivialSyncCommandLoaded(benchmark::State& state) {
    BusyCores busy;
    invoke_round_trips(state);
}
BENCHMARK(BM_InvokeTrivialSyncCommandLoaded)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

}  // namespace
