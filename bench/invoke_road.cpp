// A trivial synchronous command through the whole invoke road of the headless back end: permission
// check, dispatcher, wrapper, reply. Reports the median and the 99th percentile of one round trip, on
// the machine as it is and with every core kept busy by spinning threads (a loaded machine): as
// tarnis-headless calls (the caller takes the idle loop's turn), and, as the baseline in the same run,
// handed to the loop thread and the reply handed back. Also the CPU the idle program uses after a burst
// of calls.
#include <benchmark/benchmark.h>

#include <time.h>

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

enum class Road { Call, HandedToTheLoop };

fw::InvokeReply call(test_support::HeadlessApp& app, Road road) {
    if (road == Road::Call)
        return app.backend().call("main", "main", fw::Origin::Local(), "clear_logs", fw::Payload{});
    auto reply = app.invoke_async("clear_logs", fw::Payload{});
    return test_support::HeadlessApp::reply_within(reply, "clear_logs");
}

void invoke_round_trips(benchmark::State& state, Road road) {
    test_support::HeadlessApp app;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto reply = call(app, road);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reply);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_InvokeTrivialSyncCommand(benchmark::State& state) {
    invoke_round_trips(state, Road::Call);
}
BENCHMARK(BM_InvokeTrivialSyncCommand)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

void BM_InvokeTrivialSyncCommandHandedOver(benchmark::State& state) {
    invoke_round_trips(state, Road::HandedToTheLoop);
}
BENCHMARK(BM_InvokeTrivialSyncCommandHandedOver)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

void BM_InvokeTrivialSyncCommandLoaded(benchmark::State& state) {
    BusyCores busy;
    invoke_round_trips(state, Road::Call);
}
BENCHMARK(BM_InvokeTrivialSyncCommandLoaded)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

void BM_InvokeTrivialSyncCommandLoadedHandedOver(benchmark::State& state) {
    BusyCores busy;
    invoke_round_trips(state, Road::HandedToTheLoop);
}
BENCHMARK(BM_InvokeTrivialSyncCommandLoadedHandedOver)->MinTime(bench::pick(2.0, 0.05))->UseRealTime();

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// CPU milliseconds a second that the process spends with nothing to do, after a burst of calls.
void BM_IdleCpuAfterCalls(benchmark::State& state) {
    test_support::HeadlessApp app;
    const auto window = std::chrono::milliseconds(bench::pick(1000, 50));
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(call(app, Road::Call));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double start = process_cpu_ms();
        std::this_thread::sleep_for(window);
        state.counters["cpu_ms_per_s"] = (process_cpu_ms() - start) * 1000.0 / window.count();
    }
}
BENCHMARK(BM_IdleCpuAfterCalls)->Iterations(1)->UseRealTime();

}  // namespace
