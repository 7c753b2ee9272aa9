// The event streams of browser mode, and the messages waiting to be sent on each: the events the
// application emits, and the replies of the calls a stream answers. A stream is one page's (its window
// and web-view labels choose its events) or a whole browser's (every event, with the label it is for).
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
    // A browser's one stream for all its pages: every event, each naming the label it is for.
    std::shared_ptr<Subscriber> subscribe_all();

    // Queues an event for every page, or for the pages whose window or web-view label is `label`.
    void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

    // Queues an event-stream message on the stream with this id; false when that stream has ended.
    bool send_to(std::string_view stream_id, std::string message);
    // Whether the stream with this id is open.
    bool has(std::string_view stream_id) const;

    // The next message for the page (an event-stream block), or nothing when `wait` passed first or the
    // hub was closed.
    std::optional<std::string> next(Subscriber& subscriber, std::chrono::milliseconds wait);

    // Wakes every waiting page for good; later waits return at once.
    void close();

    bool closed() const;
    size_t subscriber_count() const;

  private:
    std::shared_ptr<Subscriber> add(std::shared_ptr<Subscriber> subscriber);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::weak_ptr<Subscriber>> subscribers_;
    bool closed_ = false;
};

struct EventHub::Subscriber {
    // Names the stream to the calls it answers; random, so that no page can guess another's.
    std::string id;
    std::string window_label;
    std::string webview_label;
    bool everything = false;
    std::deque<std::string> queue;
};

}  // namespace fw::browser
