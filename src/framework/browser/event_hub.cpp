#include "framework/browser/event_hub.h"

#include <algorithm>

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
    return add(
        std::make_shared<Subscriber>(Subscriber{{}, std::move(window_label), std::move(webview_label), false, {}}));
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe_all() {
    return add(std::make_shared<Subscriber>(Subscriber{{}, {}, {}, true, {}}));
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
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            auto subscriber = it->lock();
            if (!subscriber) {
                it = subscribers_.erase(it);
                continue;
            }
            if (subscriber->everything)
                subscriber->queue.push_back(for_browser);
            else if (label.empty() || subscriber->window_label == label || subscriber->webview_label == label)
                subscriber->queue.push_back(for_page);
            ++it;
        }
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

EventHub::CallSlot EventHub::take_call(std::string_view stream_id) {
    std::lock_guard lock(mutex_);
    auto stream = find_locked(stream_id);
    if (!stream)
        return CallSlot::NoStream;
    if (stream->waiting_calls >= kMaxWaitingCalls)
        return CallSlot::Full;
    ++stream->waiting_calls;
    return CallSlot::Taken;
}

void EventHub::finish_call(std::string_view stream_id, std::string message) {
    {
        std::lock_guard lock(mutex_);
        auto stream = find_locked(stream_id);
        if (!stream)
            return;
        --stream->waiting_calls;
        stream->queue.push_back(std::move(message));
    }
    wake_.notify_all();
}

std::optional<std::string> EventHub::next(Subscriber& subscriber, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [&] { return closed_ || !subscriber.queue.empty(); });
    if (closed_ || subscriber.queue.empty())
        return std::nullopt;
    std::string message = std::move(subscriber.queue.front());
    subscriber.queue.pop_front();
    return message;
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

}  // namespace fw::browser
