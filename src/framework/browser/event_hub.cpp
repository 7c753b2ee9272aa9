#include "framework/browser/event_hub.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/hex.h"
#include "core/random.h"
#include "framework/types.h"

namespace fw::browser {

std::shared_ptr<EventHub::Subscriber> EventHub::add(std::shared_ptr<Subscriber> subscriber) {
    subscriber->id = hex_encode(core::random_bytes(16));
    std::lock_guard lock(mutex_);
    subscribers_.push_back(subscriber);
    return subscriber;
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe(std::string window_label, std::string webview_label) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->window_label = std::move(window_label);
    subscriber->webview_label = std::move(webview_label);
    return add(std::move(subscriber));
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe_all() {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->everything = true;
    return add(std::move(subscriber));
}

void EventHub::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
    // The payload is already one JSON value; it is spliced in as it is rather than parsed again.
    const std::string head =
        "data: {\"event\":" + Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace) +
        ",\"payload\":" + (payload_json.empty() ? std::string("null") : payload_json);
    const std::string for_page = head + "}\n\n";
    const std::string for_browser =
        head + ",\"target\":" + Json(std::string(label)).dump(-1, ' ', false, Json::error_handler_t::replace) + "}\n\n";
    {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Subscriber>> addressed;
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            auto subscriber = it->lock();
            if (!subscriber) {
                it = subscribers_.erase(it);
                continue;
            }
            if (subscriber->everything || label.empty() || subscriber->window_label == label ||
                subscriber->webview_label == label)
                addressed.push_back(std::move(subscriber));
            ++it;
        }
        for (const auto& subscriber : addressed)
            enqueue_locked(subscriber, subscriber->everything ? for_browser : for_page);
    }
    wake_.notify_all();
}

std::shared_ptr<EventHub::Subscriber> EventHub::find_locked(std::string_view stream_id) const {
    for (const auto& weak : subscribers_) {
        auto subscriber = weak.lock();
        if (subscriber && subscriber->id == stream_id)
            return subscriber;
    }
    return nullptr;
}

std::size_t EventHub::waiting_bytes_locked() const {
    std::size_t total = 0;
    for (const auto& weak : subscribers_) {
        if (auto subscriber = weak.lock())
            total += subscriber->queued_bytes;
    }
    return total;
}

void EventHub::enqueue_locked(const std::shared_ptr<Subscriber>& subscriber, std::string message) {
    if (subscriber->ended)
        return;
    // One message always fits an empty queue: a page that keeps up gets even a large reply.
    if (!subscriber->queue.empty() && subscriber->queued_bytes + message.size() > limits_.bytes_per_stream)
        return end_locked(*subscriber, fmt::format("more than {} bytes waited for it", limits_.bytes_per_stream));
    subscriber->queued_bytes += message.size();
    subscriber->queue.push_back(std::move(message));
    // Over the bound in all, the streams furthest behind go first.
    while (waiting_bytes_locked() > limits_.bytes_in_all) {
        std::shared_ptr<Subscriber> furthest;
        for (const auto& weak : subscribers_) {
            auto each = weak.lock();
            if (each && (!furthest || each->queued_bytes > furthest->queued_bytes))
                furthest = std::move(each);
        }
        end_locked(*furthest,
                   fmt::format("more than {} bytes waited for all the streams together", limits_.bytes_in_all));
    }
}

void EventHub::end_locked(Subscriber& subscriber, std::string_view why) {
    subscriber.ended = true;
    subscriber.end_reason = fmt::format("the event stream fell behind: {}", why);
    subscriber.queue.clear();
    subscriber.queued_bytes = 0;
}

EventHub::Call EventHub::take_call(std::string_view stream_id) {
    std::lock_guard lock(mutex_);
    auto stream = find_locked(stream_id);
    if (!stream || stream->ended)
        return {CallSlot::NoStream};
    if (stream->waiting_calls >= limits_.calls_per_stream)
        return {CallSlot::StreamFull};
    // A stream within its reserve is limited only by the bound in all, which also holds the calls of
    // streams that went away while their commands still run.
    const bool shared = stream->waiting_calls >= limits_.calls_reserved_per_stream;
    if (shared ? shared_calls_ >= limits_.calls_shared : waiting_calls_ >= limits_.calls_in_all())
        return {CallSlot::HubFull};
    ++stream->waiting_calls;
    ++waiting_calls_;
    shared_calls_ += shared ? 1 : 0;
    return {CallSlot::Taken, stream->id, shared};
}

void EventHub::finish_call(const Call& call, std::string message) {
    {
        std::lock_guard lock(mutex_);
        --waiting_calls_;
        shared_calls_ -= call.shared ? 1 : 0;
        auto stream = find_locked(call.stream_id);
        if (!stream)
            return;
        --stream->waiting_calls;
        enqueue_locked(stream, std::move(message));
    }
    wake_.notify_all();
}

std::optional<std::string> EventHub::next(Subscriber& subscriber, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [&] { return closed_ || subscriber.ended || !subscriber.queue.empty(); });
    if (closed_ || subscriber.ended || subscriber.queue.empty())
        return std::nullopt;
    std::string message = std::move(subscriber.queue.front());
    subscriber.queue.pop_front();
    subscriber.queued_bytes -= message.size();
    return message;
}

bool EventHub::open(const Subscriber& subscriber) const {
    std::lock_guard lock(mutex_);
    return !closed_ && !subscriber.ended;
}

std::optional<std::string> EventHub::end_reason(const Subscriber& subscriber) const {
    std::lock_guard lock(mutex_);
    if (!subscriber.ended)
        return std::nullopt;
    return subscriber.end_reason;
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

bool EventHub::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t EventHub::subscriber_count() const {
    std::lock_guard lock(mutex_);
    return std::count_if(subscribers_.begin(), subscribers_.end(), [](const auto& weak) { return !weak.expired(); });
}

std::size_t EventHub::waiting_bytes() const {
    std::lock_guard lock(mutex_);
    return waiting_bytes_locked();
}

std::size_t EventHub::waiting_calls() const {
    std::lock_guard lock(mutex_);
    return waiting_calls_;
}

}  // namespace fw::browser
