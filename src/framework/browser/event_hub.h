// The pages connected to browser mode's event streams, and the events waiting to be sent to each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::browser {

class EventHub {
  public:
    struct Subscriber;

    // A connected page; the subscription ends when the last copy of the returned handle is released.
    std::shared_ptr<Subscriber> subscribe(std::string window_label, std::string webview_label);

    // Queues an event for every page, or for the pages whose window or web-view label is `label`.
    void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

    // The next message for the page (an event-stream "data:" block), or nothing when `wait` passed first
    // or the hub was closed.
    std::optional<std::string> next(Subscriber& subscriber, std::chrono::milliseconds wait);

    // Wakes every waiting page for good; later waits return at once.
    void close();

    bool closed() const;
    size_t subscriber_count() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::weak_ptr<Subscriber>> subscribers_;
    bool closed_ = false;
};

struct EventHub::Subscriber {
    std::string window_label;
    std::string webview_label;
    std::deque<std::string> queue;
};

}  // namespace fw::browser
