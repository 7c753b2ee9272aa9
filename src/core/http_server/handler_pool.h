// The threads that run a server's handlers: started as requests need them, up to a cap, and ended after
// a while without work. A request that finds every thread busy at the cap waits its turn; one for which
// no thread can be started (the system refuses one) is refused, and the server goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace http::serving {

class HandlerPool {
  public:
    using StartThread = std::function<std::thread(std::function<void()>)>;

    HandlerPool(std::size_t max_threads, StartThread start_thread,
                std::chrono::milliseconds idle_linger = std::chrono::seconds(30));
    ~HandlerPool();
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Runs `job` on a free thread or a new one, or queues it when all are busy at the cap. False when no
    // thread was free and none could be started; the job is then dropped.
    bool submit(std::function<void()> job);

    // Runs what is queued, waits for every job to end and joins the threads. Later submits are refused.
    void shut_down();

  private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void work(std::list<Worker>::iterator self);
    void join_ended(std::unique_lock<std::mutex>& lock);

    const std::size_t max_threads_;
    const StartThread start_thread_;
    const std::chrono::milliseconds idle_linger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::list<Worker> workers_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    bool shutting_down_ = false;
};

}  // namespace http::serving
