// The event streams of browser mode, and the messages waiting to be sent on each: the events the
// application emits, and the replies of the calls a stream answers. A stream is one page's (its window
// and web-view labels choose its events) or a whole browser's (every event, with the label it is for).
//
// Both what waits and what runs are bounded, so that one client that stops reading or posts without end
// cannot take the process's memory or the threads that run every client's commands. A stream whose waiting
// messages outgrow its share of bytes has fallen behind: it is ended and its waiting messages dropped (the
// page's channel then fails the calls it was to answer). Calls waiting for their replies are counted per
// stream and in all; each stream keeps a few of its own so that one that floods leaves the others room.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::browser {

struct EventHubLimits {
    // Event streams open at once (the bridge's server holds them to this).
    std::size_t streams = 16;
    // Calls one stream may wait for.
    std::size_t calls_per_stream = 256;
    // Calls each stream may wait for whatever the others do.
    std::size_t calls_reserved_per_stream = 16;
    // Calls beyond their streams' reserves, in all.
    std::size_t calls_shared = 512;
    // Bytes of messages waiting for one stream, and for all together.
    std::size_t bytes_per_stream = 64u << 20;
    std::size_t bytes_in_all = 256u << 20;

    // The most calls that can wait at once: what the bridge may ask of the command threads.
    constexpr std::size_t calls_in_all() const { return calls_shared + streams * calls_reserved_per_stream; }
};

class EventHub {
  public:
    struct Subscriber;

    explicit EventHub(EventHubLimits limits = {}) : limits_(limits) {}

    // A connected page; the subscription ends when the last copy of the returned handle is released.
    std::shared_ptr<Subscriber> subscribe(std::string window_label, std::string webview_label);
    // A browser's one stream for all its pages: every event, each naming the label it is for.
    std::shared_ptr<Subscriber> subscribe_all();

    // Queues an event for every page, or for the pages whose window or web-view label is `label`.
    void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

    // A call to be answered on the stream with this id: taken, or refused because that stream has ended,
    // because it already waits for as many replies as it may, or because the hub does.
    enum class CallSlot { Taken, NoStream, StreamFull, HubFull };
    struct Call {
        CallSlot slot = CallSlot::NoStream;
        std::string stream_id;
        bool shared = false;  // beyond its stream's reserve
    };
    Call take_call(std::string_view stream_id);
    // Queues a taken call's reply (an event-stream message) on its stream and gives its place back; the
    // reply is dropped when the stream has ended meanwhile.
    void finish_call(const Call& call, std::string message);

    // The next message for the page (an event-stream block), or nothing when `wait` passed first, the
    // stream ended or the hub was closed.
    std::optional<std::string> next(Subscriber& subscriber, std::chrono::milliseconds wait);
    // Whether the stream goes on: neither ended for falling behind nor the hub closed.
    bool open(const Subscriber& subscriber) const;
    // Why the stream was ended, when it fell behind.
    std::optional<std::string> end_reason(const Subscriber& subscriber) const;

    // Wakes every waiting page for good; later waits return at once.
    void close();

    bool closed() const;
    size_t subscriber_count() const;
    // Bytes of messages waiting on the open streams; calls waiting for their replies.
    std::size_t waiting_bytes() const;
    std::size_t waiting_calls() const;

  private:
    std::shared_ptr<Subscriber> add(std::shared_ptr<Subscriber> subscriber);
    // The lock must be held for these.
    std::shared_ptr<Subscriber> find_locked(std::string_view stream_id) const;
    std::size_t waiting_bytes_locked() const;
    void enqueue_locked(const std::shared_ptr<Subscriber>& subscriber, std::string message);
    void end_locked(Subscriber& subscriber, std::string_view why);

    const EventHubLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::weak_ptr<Subscriber>> subscribers_;
    // Every taken call until its reply comes, whatever became of its stream: its command still runs.
    std::size_t waiting_calls_ = 0;
    std::size_t shared_calls_ = 0;
    bool closed_ = false;
};

struct EventHub::Subscriber {
    // Names the stream to the calls it answers; random, so that no page can guess another's.
    std::string id;
    std::string window_label;
    std::string webview_label;
    bool everything = false;
    std::deque<std::string> queue;
    std::size_t queued_bytes = 0;
    std::size_t waiting_calls = 0;
    bool ended = false;  // fell behind: its messages were dropped and it takes none
    std::string end_reason;
};

}  // namespace fw::browser
