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

    // A call to be answered on the stream with this id: taken, refused because that stream has ended, or
    // refused because the stream already waits for as many replies as it may.
    enum class CallSlot { Taken, NoStream, Full };
    CallSlot take_call(std::string_view stream_id);
    // Queues a taken call's reply (an event-stream message) on its stream and frees its slot; nothing
    // when the stream has ended meanwhile.
    void finish_call(std::string_view stream_id, std::string message);

    // Replies one stream may wait for at once: a page that posts more is refused rather than let pile
    // up work without end.
    static constexpr std::size_t kMaxWaitingCalls = 256;

    // The next message for the page (an event-stream block), or nothing when `wait` passed first or the
    // hub was closed.
    std::optional<std::string> next(Subscriber& subscriber, std::chrono::milliseconds wait);

    // Wakes every waiting page for good; later waits return at once.
    void close();

    bool closed() const;
    size_t subscriber_count() const;

  private:
    std::shared_ptr<Subscriber> add(std::shared_ptr<Subscriber> subscriber);
    // The open stream with this id; the lock must be held.
    std::shared_ptr<Subscriber> find_locked(std::string_view stream_id) const;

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
    std::size_t waiting_calls = 0;
};

}  // namespace fw::browser
