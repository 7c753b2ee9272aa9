// The pilot server's busy roads over TLS: one phone posting frames on a kept-alive connection (latency of
// each POST /api/frame), three viewers watching the preview while the desktop pushes 15 JPEGs a second
// (the process's CPU time per second of streaming), h2load's requests a second on GET /api/health over
// HTTP/2 beside HTTP/1.1 (h2load --h1), with as many requests in flight, and the phone's calls on a new
// connection each while 200 LAN clients without the token hold silent connections (latency, and the share
// answered).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include "scale.h"
#include "support/curl_fetch.h"
#include "support/lan_crowd.h"
#include "support/running_pilot.h"

namespace {

using namespace phone_pilot;
using namespace std::chrono_literals;

// The pilot with the URL of a route, token included.
struct RunningPilot : test_support::RunningPilot {
    std::string url(std::string_view path) const {
        return test_support::RunningPilot::url(path) + "?token=" + std::string(test_support::kPilotToken);
    }
};

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void BM_PostFrameKeepAlive(benchmark::State& bench) {
    RunningPilot pilot;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::string url = pilot.url("/api/frame");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> own_headers(headers, &curl_slist_free_all);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, pilot.ca_file.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    std::vector<double> micros;
    double client_time = 0;
    for (auto _ : bench) {
        std::string body = R"({"sessionId":"p-bench","yaw":12.5,"pitch":-3.25,"roll":0.5,"position":[0.1,0,-0.4],)"
                           R"("clientTime":)" +
                           std::to_string(client_time += 16) + R"(,"trackingState":"normal"})";
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        auto start = std::chrono::steady_clock::now();
        CURLcode code = curl_easy_perform(easy.get());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200) {
            bench.SkipWithError("frame refused");
            return;
        }
    }
    std::sort(micros.begin(), micros.end());
    bench.counters["p50_us"] = micros[micros.size() / 2];
    bench.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_PostFrameKeepAlive)->Unit(benchmark::kMicrosecond)->Iterations(bench::pick(2000, 20));

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Three viewers, previews of 40 KB at 15 a second for two seconds. The viewers' own reading (libcurl in
// this process) is counted too, so the figure is an upper bound for the server's share.
void BM_ThreeViewersAt15Fps(benchmark::State& bench) {
    RunningPilot pilot;
    std::vector<std::uint8_t> jpeg(40'000, 0x5A);
    const int frames = bench::pick(30, 3);
    // Only bounds a hang: a TLS handshake on two starved cores takes seconds.
    constexpr auto kViewersWait = 60s;
    for (auto _ : bench) {
        std::atomic<std::size_t> received{0};
        std::atomic<bool> over{false};
        std::atomic<int> ended{0};
        std::vector<std::string> failures(3);
        std::vector<std::thread> viewers;
        for (int i = 0; i < 3; ++i) {
            viewers.emplace_back([&, i] {
                std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
                std::string url = pilot.url("/stream");
                char error[CURL_ERROR_SIZE] = "";
                curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
                curl_easy_setopt(easy.get(), CURLOPT_CAINFO, pilot.ca_file.c_str());
                curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
                curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
                curl_easy_setopt(
                    easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* user) {
                        static_cast<std::atomic<std::size_t>*>(user)->fetch_add(size * count);
                        return size * count;
                    });
                // A viewer watches until the frames are all pushed (or the benchmark gives up), however late it
                // got in; its own limit only bounds a hang.
                curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &over);
                curl_easy_setopt(
                    easy.get(), CURLOPT_XFERINFOFUNCTION,
                    +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                        return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
                    });
                curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS,
                                 static_cast<long>(std::chrono::milliseconds(kViewersWait).count() + frames * 67L));
                CURLcode code = curl_easy_perform(easy.get());
                if (!over.load())
                    failures[i] = *error ? error : curl_easy_strerror(code);
                ended.fetch_add(1);
            });
        }
        auto deadline = std::chrono::steady_clock::now() + kViewersWait;
        while (pilot.state->viewer_count.load() < 3 && ended.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        const auto watching = pilot.state->viewer_count.load();
        double cpu_before = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; watching == 3 && frame < frames; ++frame) {
            push_preview_frame(*pilot.state, jpeg);
            std::this_thread::sleep_until(start + (frame + 1) * 66667us);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = cpu_seconds() - cpu_before;
        over = true;
        for (auto& viewer : viewers)
            viewer.join();
        if (watching < 3 || std::ranges::any_of(failures, [](auto& why) { return !why.empty(); })) {
            std::string why = watching < 3
                                  ? "only " + std::to_string(watching) + " of 3 viewers on the stream within " +
                                        std::to_string(kViewersWait.count()) + " s"
                                  : std::string("a viewer left the stream early");
            for (const auto& failure : failures)
                if (!failure.empty())
                    why += "; a viewer: " + failure;
            bench.SkipWithError(why.c_str());
            return;
        }
        bench.counters["cpu_ms_per_s"] = cpu / elapsed * 1000;
        bench.counters["received_MB"] = received.load() / 1e6;
    }
}
BENCHMARK(BM_ThreeViewersAt15Fps)->Unit(benchmark::kMillisecond)->Iterations(1);

// h2load's requests a second against the pilot's health route, or a text saying why there is no figure.
std::variant<double, std::string> h2load_rate(const RunningPilot& pilot, bool http1, int requests) {
    // 32 requests in flight either way: over HTTP/2 eight streams on each of four connections, over HTTP/1.1
    // one request at a time on each of 32 connections, as a browser does (it does not pipeline). A connection
    // silent for a minute is dropped, its requests counted as failed, rather than waited for without end.
    std::string command = "h2load -n " + std::to_string(requests) + (http1 ? " --h1 -c 32 -m 1" : " -c 4 -m 8") +
                          " -N 60 '" + pilot.url("/api/health") + "' 2>&1";
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe)
        return std::string("cannot run h2load");
    std::string output;
    char buffer[4096];
    while (auto got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, got);
    std::smatch rate, done;
    if (!std::regex_search(output, rate, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)")) ||
        !std::regex_search(output, done, std::regex(R"(([0-9]+) succeeded)")) || std::stoi(done[1]) != requests)
        return "h2load: " + output.substr(0, 300);
    return std::stod(rate[1]);
}

void BM_H2loadHealth(benchmark::State& bench) {
    RunningPilot pilot;
    const int requests = bench::pick(20000, 40);
    for (auto _ : bench) {
        for (bool http1 : {false, true}) {
            auto rate = h2load_rate(pilot, http1, requests);
            if (auto* why = std::get_if<std::string>(&rate)) {
                bench.SkipWithError(why->c_str());
                return;
            }
            bench.counters[http1 ? "http1_req_per_s" : "h2_req_per_s"] = std::get<double>(rate);
        }
    }
}
BENCHMARK(BM_H2loadHealth)->Unit(benchmark::kMillisecond)->Iterations(1);

// GET /api/health on a new connection each, one after another, while a crowd from 200 addresses holds a
// silent connection each and reconnects whenever the pilot drops one.
void BM_NewConnectionBesideACrowd(benchmark::State& bench) {
    RunningPilot pilot;
    std::vector<std::string> addresses;
    for (int i = 0; i < bench::pick(200, 20); ++i)
        addresses.push_back("127.0.0." + std::to_string(2 + i));
    test_support::LanCrowd crowd(test_support::LanCrowd::Kind::SilentTcp, addresses, pilot.port);
    for (int i = 0; i < 6000 && crowd.holding() < static_cast<int>(addresses.size()); ++i)
        std::this_thread::sleep_for(10ms);
    if (int holding = crowd.holding(); holding < static_cast<int>(addresses.size())) {
        bench.SkipWithError(("the crowd holds " + std::to_string(holding) + " of its " +
                             std::to_string(addresses.size()) + " connections after a minute")
                                .c_str());
        return;
    }
    test_support::FetchOptions options{.timeout = 5s};
    options.ca_file = pilot.ca_file;
    const std::string health = pilot.url("/api/health");
    std::vector<double> millis;
    int answered = 0;
    for (auto _ : bench) {
        auto got = test_support::fetch(health, options);
        millis.push_back(std::chrono::duration<double, std::milli>(got.elapsed).count());
        answered += got.status == 200;
    }
    std::sort(millis.begin(), millis.end());
    bench.counters["p50_ms"] = millis[millis.size() / 2];
    bench.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    bench.counters["answered_pct"] = 100.0 * answered / static_cast<double>(millis.size());
}
BENCHMARK(BM_NewConnectionBesideACrowd)->Unit(benchmark::kMillisecond)->Iterations(bench::pick(200, 10));

}  // namespace
