// The task runtime: an elastic worker pool for asynchronous commands (a body that blocks for minutes
// takes one thread and never starves the others), a blocking pool, and timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fw {

// Threads that run asynchronous commands at most.
inline constexpr size_t kMaxWorkerThreads = 1024;

// A pool that starts a new thread whenever a task arrives and no thread is idle (up to a cap), and
// lets idle threads above the core count end after a keep-alive period.
class ElasticPool {
  public:
    struct Options {
        std::string name;
        size_t core_threads = 4;
        size_t max_threads = kMaxWorkerThreads;
        std::chrono::milliseconds keep_alive = std::chrono::seconds(10);
        // Run by an idle thread once no task has started for a keep-alive period, once after each spell
        // of work (never while the pool sits idle).
        std::function<void()> when_quiet;
    };
    explicit ElasticPool(Options options);
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    void spawn(std::function<void()> task);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

class TaskRuntime {
  public:
    TaskRuntime();
    ~TaskRuntime();

    // Runs the task on a worker thread; an exception escaping it is logged and ends only that task.
    void spawn(std::function<void()> task);

    // Runs blocking work on the blocking pool; the future carries its value or its exception.
    template <typename F>
    auto spawn_blocking(F work) -> std::future<decltype(work())> {
        using R = decltype(work());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        auto future = task->get_future();
        blocking_.spawn([task] { (*task)(); });
        return future;
    }

    // Runs the task on a worker thread once the delay has passed.
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

  private:
    ElasticPool workers_;
    ElasticPool blocking_;
};

}  // namespace fw
