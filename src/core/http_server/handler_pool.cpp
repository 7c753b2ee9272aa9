/*
 * Workers share one mutex, one job queue and one condition variable: submit queues a job, first
 * starting a thread if no idle one is left for it, and work takes jobs in order. A worker that
 * ends marks its list entry, and a later submit or shut_down joins it.
 */
#include "core/http_server/handler_pool.h"

#include <new>
#include <system_error>

namespace http::serving {

// A cap of 0 becomes 1: with 0, submit would queue every job and never start a thread.
HandlerPool::HandlerPool(std::size_t max_threads, StartThread start_thread, std::chrono::milliseconds idle_linger)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      start_thread_(start_thread ? std::move(start_thread)
                                 : [](std::function<void()> body) { return std::thread(std::move(body)); }),
      idle_linger_(idle_linger) {}

HandlerPool::~HandlerPool() {
    shut_down();
}

bool HandlerPool::submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (shutting_down_)
        return false;
    join_ended(lock);
    // Each queued job already claims an idle thread: with 1 idle and 1 queued, a second job needs
    // a new thread.
    if (idle_ > queue_.size() || live_ >= max_threads_) {
        queue_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }
    try {
        // The entry comes first because the thread keeps an iterator to it, which other list
        // changes leave valid.
        auto self = workers_.emplace(workers_.end());
        try {
            self->thread = start_thread_([this, self] { work(self); });
        } catch (...) {
            workers_.erase(self);
            throw;
        }
        ++live_;
        queue_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

void HandlerPool::work(std::list<Worker>::iterator self) {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        bool woke = wake_.wait_for(lock, idle_linger_, [&] { return !queue_.empty() || shutting_down_; });
        --idle_;
        // During shutdown a worker leaves only once the queue is empty.
        if (queue_.empty() && (!woke || shutting_down_))
            break;
        if (queue_.empty())
            continue;
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();  // jobs catch their own exceptions
        // Destroys the job's captures while the mutex is free.
        job = nullptr;
        lock.lock();
    }
    --live_;
    self->ended = true;
    wake_.notify_all();
}

void HandlerPool::join_ended(std::unique_lock<std::mutex>& lock) {
    std::list<Worker> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended)
            ended.splice(ended.end(), workers_, it);
        it = next;
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (auto& worker : ended)
        worker.thread.join();
    lock.lock();
}

void HandlerPool::shut_down() {
    std::unique_lock lock(mutex_);
    shutting_down_ = true;
    wake_.notify_all();
    // Must not run inside a job, whose own thread counts in live_.
    wake_.wait(lock, [&] { return live_ == 0; });
    std::list<Worker> all;
    all.splice(all.end(), workers_);
    lock.unlock();
    for (auto& worker : all) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

}  // namespace http::serving
