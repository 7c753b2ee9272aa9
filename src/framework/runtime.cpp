/*
 * Runs queued tasks on detached threads whose number follows the load. Each thread holds a
 * reference to its pool's shared block (queue, counters and flags behind one mutex), so it can
 * outlive the pool object. Spawning queues a task, then starts a thread or wakes an idle one; the
 * worker loop runs tasks unlocked and decides when its thread ends.
 */
#include "framework/runtime.h"

#include <pthread.h>

#include <exception>
#include <vector>

#include "core/log.h"
#include "platform/heap.h"

namespace fw {

struct ElasticPool::Shared {
    Options options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    // Raised by spawn before the thread exists, so that concurrent calls cannot pass max_threads.
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point last_task_started;
    bool quiet_since_last_task = true;
};

namespace {

void worker_loop(std::shared_ptr<ElasticPool::Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        while (shared->queue.empty() && !shared->stopping) {
            ++shared->idle;
            bool woke = shared->wake.wait_for(lock, shared->options.keep_alive,
                                              [&] { return !shared->queue.empty() || shared->stopping; });
            --shared->idle;
            // This thread's wait timing out says nothing about the others, so the pool's last task
            // start is checked too. The flag is set before unlocking, so one thread makes the call
            // for each spell of work.
            if (!woke && !shared->quiet_since_last_task && shared->options.when_quiet &&
                std::chrono::steady_clock::now() - shared->last_task_started >= shared->options.keep_alive) {
                shared->quiet_since_last_task = true;
                lock.unlock();
                shared->options.when_quiet();
                lock.lock();
            }
            if (!woke && shared->threads > shared->options.core_threads) {
                --shared->threads;
                return;
            }
        }
        // Tasks still queued when the pool is destroyed are run before the threads end.
        if (shared->stopping && shared->queue.empty()) {
            --shared->threads;
            return;
        }
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->last_task_started = std::chrono::steady_clock::now();
        shared->quiet_since_last_task = false;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            LOG_ERROR("framework::runtime", "task ended abnormally: {}", e.what());
        } catch (...) {
            LOG_ERROR("framework::runtime", "task ended abnormally");
        }
        // Destroys the task's captures while the mutex is free: a destructor among them that
        // spawns again would otherwise deadlock.
        task = nullptr;
        lock.lock();
    }
}

}  // namespace

ElasticPool::ElasticPool(Options options) : shared_(std::make_shared<Shared>()) {
    shared_->options = std::move(options);
}

ElasticPool::~ElasticPool() {
    // Threads that are still busy keep the shared part alive and end when their task returns.
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
}

void ElasticPool::spawn(std::function<void()> task) {
    bool start_thread = false;
    {
        std::lock_guard lock(shared_->mutex);
        // With one idle thread, a first task finds 1 < 1 false and wakes it; a second, pushed
        // before that thread has woken, finds 1 < 2 and starts another.
        shared_->queue.push_back(std::move(task));
        // Each waiting task needs an idle thread of its own; start one when there are too few.
        if (shared_->idle < shared_->queue.size() && shared_->threads < shared_->options.max_threads) {
            ++shared_->threads;
            start_thread = true;
        }
    }
    if (start_thread) {
        std::thread thread(worker_loop, shared_);
        // Linux refuses names longer than 15 characters. The handle must be used before detach
        // gives it up.
        pthread_setname_np(thread.native_handle(), shared_->options.name.substr(0, 15).c_str());
        thread.detach();
    } else {
        shared_->wake.notify_one();
    }
}

// hardware_concurrency may return 0, hence the floor of two. With no core threads, a blocking
// thread ends after one idle keep-alive period.
TaskRuntime::TaskRuntime()
    // Commands build large replies on the workers: what they freed goes back to the system once they rest.
    : workers_({.name = "tarnis-worker",
                .core_threads = std::max(2u, std::thread::hardware_concurrency()),
                .when_quiet = platform::give_back_free_memory}),
      blocking_({.name = "tarnis-blocking", .core_threads = 0}) {}

TaskRuntime::~TaskRuntime() = default;

void TaskRuntime::spawn(std::function<void()> task) {
    workers_.spawn(std::move(task));
}

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
    // The sleep occupies a worker for the whole delay, so many pending timers count towards the
    // thread cap.
    workers_.spawn([delay, task = std::move(task)] {
        std::this_thread::sleep_for(delay);
        task();
    });
}

}  // namespace fw
