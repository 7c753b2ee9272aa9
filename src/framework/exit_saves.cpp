/*
 * Runs the rounds that let pages save before an end. ask opens a numbered round and has the back
 * end settle each window's input; settled then sends the event to a page that listens, or counts a
 * silent one as through. Answers, vanished pages, the timer and cut_short all lead to finish,
 * which takes the round out of the map, so its callback runs at most once. mutex_ guards listeners
 * and rounds and is released before the back end or a callback is called.
 */
#include "framework/exit_saves.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <thread>
#include <vector>

#include "core/log.h"
#include "framework/app.h"

namespace fw {
namespace {

constexpr std::string_view kSavesTarget = "framework::app";

}  // namespace

// Shared by a round and its timer thread. The flag is kept beside the condition variable because
// the round may end before the thread starts to wait, and that notification would be lost.
struct ExitSaves::Wake {
    std::mutex mutex;
    std::condition_variable over_cv;
    bool over = false;

    void end() {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        over_cv.notify_all();
    }
};

void ExitSaves::listened(const std::string& webview, std::string_view event, long long id) {
    if (event != kSaveBeforeExitEvent)
        return;
    std::lock_guard lock(mutex_);
    listening_[webview].insert(id);
}

void ExitSaves::unlistened(const std::string& webview, long long id) {
    std::lock_guard lock(mutex_);
    auto it = listening_.find(webview);
    if (it == listening_.end())
        return;
    // The id may belong to a listener of some other event, which listened never recorded; erasing
    // it then changes nothing.
    it->second.erase(id);
    // ask takes the mere presence of a label as "this page listens", so an empty set must not stay
    // behind.
    if (it->second.empty())
        listening_.erase(it);
}

void ExitSaves::page_gone(const std::string& webview) {
    std::vector<long long> answered_by_all;
    {
        std::lock_guard lock(mutex_);
        listening_.erase(webview);
        for (auto& [round, open] : rounds_) {
            // Both erases must run, hence a sum and not a short-circuiting "or". Only a round this
            // web view was still part of can be ended by its going.
            const bool was_open = open.settling.erase(webview) + open.waiting.erase(webview) > 0;
            if (was_open && open.settling.empty() && open.waiting.empty())
                answered_by_all.push_back(round);
        }
    }
    // finish locks mutex_ itself, so the rounds are ended only after the lock above is released.
    for (long long round : answered_by_all)
        finish(round);
}

void ExitSaves::keep_only(const std::vector<std::string>& windows) {
    std::vector<std::string> gone;
    {
        std::lock_guard lock(mutex_);
        auto left = [&](const std::string& label) { return std::ranges::find(windows, label) != windows.end(); };
        for (const auto& [label, ids] : listening_) {
            if (!left(label))
                gone.push_back(label);
        }
        // A window with no listener can still be settling in a round, so the rounds are searched
        // as well. A label collected twice does no harm: the second page_gone finds nothing left.
        for (const auto& [round, open] : rounds_) {
            for (const auto* labels : {&open.settling, &open.waiting}) {
                for (const auto& label : *labels) {
                    if (!left(label))
                        gone.push_back(label);
                }
            }
        }
    }
    for (const auto& label : gone)
        page_gone(label);
}

void ExitSaves::ask(AppCore& core, std::optional<std::string> webview, bool can_ask,
                    std::function<void(bool kept)> done) {
    long long round = 0;
    std::set<std::string> settling;
    std::set<std::string> asked;
    if (webview)
        settling.insert(*webview);
    else
        std::ranges::copy(core.backend->window_labels(), std::inserter(settling, settling.end()));
    auto wake = std::make_shared<Wake>();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, ids] : listening_) {
            if (!webview || *webview == label) {
                asked.insert(label);
                settling.insert(label);
            }
        }
        // With windows "a" and "b" open and only "a" listening, settling is {a, b} and waiting is
        // {a}: the round ends once both inputs are in and "a" has answered. The round is stored
        // before any input is settled, since settled looks it up by number.
        if (!settling.empty()) {
            round = next_round_++;
            rounds_[round] = Round{settling, asked, can_ask, false, std::move(done), wake};
        }
    }
    if (settling.empty())
        return done(false);
    LOG_INFO(kSavesTarget, "asking {} page(s) to save what they hold once {} window(s) have their input in (round {})",
             asked.size(), settling.size(), round);
    std::weak_ptr<AppCore> weak = core.self;
    // The thread holds the core only weakly, so it does not keep the application alive, and it
    // posts the ending so that the callback runs on the main loop. With the default bounds the
    // limit is 1500 + 3000 = 4500 ms.
    std::thread([weak, wake, round, limit = input_bound + bound] {
        std::unique_lock lock(wake->mutex);
        if (wake->over_cv.wait_for(lock, limit, [&] { return wake->over; }))
            return;
        lock.unlock();
        if (auto core = weak.lock()) {
            (void)core->backend->post([weak, round] {
                if (auto alive = weak.lock())
                    alive->exit_saves.finish(round, Ended::TimedOut);
            });
        }
    }).detach();
    for (const auto& label : settling) {
        core.backend->settle_input(label, input_bound, [weak, round, label] {
            if (auto alive = weak.lock())
                alive->exit_saves.settled(*alive, round, label);
        });
    }
}

void ExitSaves::settled(AppCore& core, long long round, const std::string& webview) {
    std::optional<std::string> payload;
    {
        std::lock_guard lock(mutex_);
        auto it = rounds_.find(round);
        if (it == rounds_.end() || !it->second.settling.erase(webview))
            return;
        // A listening page is sent, for example, {"round":3,"canAsk":true} and stays in waiting
        // until it answers. For a page that does not listen, the round ends here if nothing else
        // is open.
        if (it->second.waiting.contains(webview))
            payload = fmt::format(R"({{"round":{},"canAsk":{}}})", round, it->second.can_ask);
        else if (!it->second.settling.empty() || !it->second.waiting.empty())
            return;
    }
    if (payload)
        core.backend->deliver_event(webview, kSaveBeforeExitEvent, *payload);
    else
        finish(round);
}

void ExitSaves::answered(const std::string& webview, long long round, bool cancel) {
    {
        std::lock_guard lock(mutex_);
        auto it = rounds_.find(round);
        if (it == rounds_.end() || !it->second.waiting.erase(webview))
            return;
        // One page's cancel is enough and is never taken back, but the round still waits for the
        // others.
        if (cancel && it->second.can_ask)
            it->second.kept = true;
        if (!it->second.settling.empty() || !it->second.waiting.empty())
            return;
    }
    finish(round);
}

void ExitSaves::cut_short() {
    // finish erases from rounds_, so the numbers are collected first.
    std::vector<long long> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [round, waiting] : rounds_)
            open.push_back(round);
    }
    for (long long round : open)
        finish(round, Ended::CutShort);
}

void ExitSaves::finish(long long round, Ended how) {
    Round ended;
    {
        std::lock_guard lock(mutex_);
        auto it = rounds_.find(round);
        if (it == rounds_.end())
            return;
        // Whoever comes first takes the round out under the lock; a later ending finds none and
        // returns. The callback runs unlocked and may therefore open a new round.
        ended = std::move(it->second);
        rounds_.erase(it);
    }
    ended.wake->end();
    if (how == Ended::TimedOut) {
        LOG_WARN(kSavesTarget, "no answer from {} page(s) within {}ms: ending without their saves",
                 fmt::join(ended.waiting, ", "), (input_bound + bound).count());
    } else if (how == Ended::CutShort) {
        LOG_WARN(kSavesTarget, "the wait for {} page(s) cut short: ending without their saves",
                 fmt::join(ended.waiting, ", "));
    }
    // A cancel received before a timeout or a cut still counts, as kept is passed on whatever
    // ended the round.
    if (ended.done)
        ended.done(ended.kept);
}

}  // namespace fw
