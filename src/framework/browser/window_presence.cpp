/*
 * Closes a window once no event stream has shown it for the whole grace. show() and ended() change
 * one stream's set, and comparing the union over all streams before and after tells which windows
 * went and which came back. Those that went get a deadline in leaving_, which the thread in run()
 * waits for. One mutex guards the sets and the stop flag, and it is released while the close
 * actions run.
 */
#include "framework/browser/window_presence.h"

#include <pthread.h>

namespace fw::browser {

WindowPresence::WindowPresence(std::chrono::milliseconds grace, PresenceActions actions)
    : grace_(grace), actions_(std::move(actions)) {
    // timer_ is the last member declared and is started here in the body, so run() finds the other
    // members built.
    timer_ = std::thread([this] { run(); });
    pthread_setname_np(timer_.native_handle(), "tarnis-presence");
}

WindowPresence::~WindowPresence() {
    stop();
    if (timer_.joinable())
        timer_.join();
}

std::set<std::string, std::less<>> WindowPresence::shown_locked() const {
    std::set<std::string, std::less<>> shown;
    for (const auto& [stream, windows] : streams_)
        shown.insert(windows.begin(), windows.end());
    return shown;
}

void WindowPresence::shown_changed_locked(const std::set<std::string, std::less<>>& before) {
    const auto now_shown = shown_locked();
    const auto deadline = std::chrono::steady_clock::now() + grace_;
    // Only a window shown before gets a deadline, so one that no page ever showed is not closed
    // singly, only through close_all.
    for (const auto& window : before) {
        if (!now_shown.contains(window))
            leaving_.try_emplace(window, deadline);
    }
    for (const auto& window : now_shown)
        leaving_.erase(window);
    wake_.notify_all();
}

void WindowPresence::show(const std::string& stream, std::vector<std::string> windows) {
    std::lock_guard lock(mutex_);
    const auto before = shown_locked();
    streams_[stream] = {std::make_move_iterator(windows.begin()), std::make_move_iterator(windows.end())};
    shown_changed_locked(before);
}

void WindowPresence::ended(std::string_view stream) {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(stream);
    if (found == streams_.end())
        return;
    const auto before = shown_locked();
    streams_.erase(found);
    shown_changed_locked(before);
}

void WindowPresence::forget(std::string_view window) {
    std::lock_guard lock(mutex_);
    if (auto found = leaving_.find(window); found != leaving_.end())
        leaving_.erase(found);
}

void WindowPresence::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
}

void WindowPresence::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (leaving_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto next = leaving_.begin();
        for (auto it = leaving_.begin(); it != leaving_.end(); ++it) {
            if (it->second < next->second)
                next = it;
        }
        // A copy: the entry may go while the timer waits.
        const auto deadline = next->second;
        if (std::chrono::steady_clock::now() < deadline) {
            wake_.wait_until(lock, deadline);
            continue;
        }
        const std::string window = next->first;
        leaving_.erase(next);
        // The last page of the last window went: whatever no page ever showed goes with it.
        const bool nothing_shown = streams_.empty() || shown_locked().empty();
        // With two windows due together and nothing shown, the first finds the other still in
        // leaving_ and closes only itself; the second finds it empty and runs close_all as well.
        const bool last = nothing_shown && leaving_.empty();
        // An action that came back into show(), ended() or forget() on this thread would deadlock
        // on a held mutex.
        lock.unlock();
        if (actions_.close)
            actions_.close(window);
        if (last && actions_.close_all)
            actions_.close_all();
        lock.lock();
    }
}

}  // namespace fw::browser
