// The event streams of browser mode, and the messages waiting to be sent on each: the events the
// application emits, and the replies of the calls a stream answers. A stream is one page's (its window
// and web-view labels choose its events) or a whole browser's (every event, with the label it is for).
//
// Both what waits and what runs are bounded, so that one client that stops reading or posts without end
// cannot take the process's memory or the threads that run every client's commands. A stream whose waiting
// messages outgrow its share of bytes has fallen behind: it is ended and its waiting messages dropped (the
// page's channel then fails the calls it was to answer). Calls waiting for their replies are counted per
// stream and in all; each stream keeps a few of its own so that one that floods leaves the others room.
//
// A call whose reply can be large (a whole file) takes room for it before the reply is made, from its
// stream's bytes and from those of all streams: a reply still being made counts as one waiting. The room
// goes back once the reply is sent, or dropped; a call without room waits its turn, and is refused when
// none comes in time, when its stream ends, or at once when its reply would be larger than a stream's
// bound. Replies that took room are kept to it and never make a stream fall behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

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
    // Bytes for one stream: its messages waiting or being sent, and the room its calls took for replies
    // still being made. No one reply may be larger: the largest read of the file plug-in, with its framing,
    // fits (bridge.cpp checks it).
    std::size_t bytes_per_stream = 97u << 20;
    // Bytes of room each stream may take whatever the others do.
    std::size_t bytes_reserved_per_stream = 1u << 20;
    // Bytes for all streams together, their reserves included.
    std::size_t bytes_in_all = 256u << 20;
    // How long a call waits for room for its reply.
    std::chrono::milliseconds room_wait{60'000};

    // The most calls that can wait at once: what the bridge may ask of the command threads.
    constexpr std::size_t calls_in_all() const { return calls_shared + streams * calls_reserved_per_stream; }
    // The bytes of room the streams share beyond their reserves.
    constexpr std::size_t bytes_shared() const {
        const std::size_t reserves = streams * bytes_reserved_per_stream;
        return bytes_in_all > reserves ? bytes_in_all - reserves : 0;
    }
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
        std::string stream_id;  // empty: a call answered on its own request, which takes room in all only
        bool shared = false;    // beyond its stream's reserve
        std::size_t room = 0;   // bytes of room taken for its reply
    };
    Call take_call(std::string_view stream_id);
    // Room for `bytes` of the call's reply, taken before the reply is made; waits for it as the limits say.
    // Errors say why there is none.
    Status take_room(Call& call, std::size_t bytes);
    // Queues a taken call's reply (an event-stream message, in pieces that are sent one after another) on
    // its stream and gives its place back; its room now counts as the waiting reply's. The reply is
    // dropped when the stream has ended meanwhile.
    void finish_call(const Call& call, std::vector<std::string> message);
    // Gives back the room of a call answered on its own request, once its reply is sent.
    void give_back_room(const Call& call);

    // The next piece of a message for the page (an event-stream block), or nothing when `wait` passed first,
    // the stream ended or the hub was closed. A message begun is handed out to its end first, so that a stream
    // that ends leaves no half message in the page's parser for its last words to land in.
    std::optional<std::string> next(Subscriber& subscriber, std::chrono::milliseconds wait);
    // Whether the stream goes on: neither ended for falling behind nor the hub closed.
    bool open(const Subscriber& subscriber) const;
    // Whether a stream of this id is connected and goes on.
    bool streaming(std::string_view stream_id) const;
    // Why the stream was ended, when it fell behind.
    std::optional<std::string> end_reason(const Subscriber& subscriber) const;

    // Wakes every waiting page for good; later waits return at once.
    void close();

    bool closed() const;
    size_t subscriber_count() const;
    // Bytes of messages waiting on the open streams; calls waiting for their replies; the room taken by
    // replies still being made.
    std::size_t waiting_bytes() const;
    std::size_t waiting_calls() const;
    std::size_t room_taken() const;
    const EventHubLimits& limits() const { return limits_; }

  private:
    std::shared_ptr<Subscriber> add(std::shared_ptr<Subscriber> subscriber);
    // The lock must be held for these.
    std::shared_ptr<Subscriber> find_locked(std::string_view stream_id) const;
    std::size_t waiting_bytes_locked() const;
    void enqueue_locked(const std::shared_ptr<Subscriber>& subscriber, std::vector<std::string> message, bool roomed);
    void end_locked(Subscriber& subscriber, std::string_view why);
    // Bytes a stream holds: its room, its waiting messages and the one being sent.
    std::size_t stream_bytes_locked(std::string_view stream_id, const Subscriber* stream) const;
    // Bytes of room and messages beyond the streams' reserves, and of calls on their own requests.
    std::size_t shared_bytes_locked() const;
    bool room_fits_locked(const Call& call, const Subscriber* stream, std::size_t bytes) const;
    void give_back_locked(const Call& call);

    const EventHubLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::weak_ptr<Subscriber>> subscribers_;
    // Every taken call until its reply comes, whatever became of its stream: its command still runs.
    std::size_t waiting_calls_ = 0;
    std::size_t shared_calls_ = 0;
    // Room taken by replies still being made, by the id of the stream they are for (whatever became of
    // it), and by calls answered on their own requests.
    std::map<std::string, std::size_t, std::less<>> room_;
    std::size_t own_request_room_ = 0;
    // Calls waiting for room, in the order they came: only the first of each stream (and the first of the
    // calls on their own requests) looks for room, so that a stream's calls get it in turn and a flood of
    // waiting calls is not woken at once by every reply sent.
    struct RoomWaiter {
        std::string stream_id;
        std::condition_variable turn;
    };
    std::list<RoomWaiter*> room_waiters_;
    void wake_room_waiters_locked();
    bool first_of_its_stream_locked(const RoomWaiter& waiter) const;
    bool closed_ = false;
};

struct EventHub::Subscriber {
    // Names the stream to the calls it answers; random, so that no page can guess another's.
    std::string id;
    std::string window_label;
    std::string webview_label;
    bool everything = false;
    struct Piece {
        std::string text;
        bool roomed = false;  // of a reply that took room for itself
        bool last = true;     // ends its message
    };
    std::deque<Piece> queue;
    std::size_t queued_bytes = 0;
    // Of those, the bytes that took no room (events, small replies): what makes a stream fall behind.
    std::size_t unroomed_bytes = 0;
    // The message last handed out, being sent until the next is asked for.
    std::size_t sending_bytes = 0;
    // A piece handed out did not end its message: the rest waits in the queue.
    bool mid_message = false;
    std::size_t waiting_calls = 0;
    bool ended = false;  // fell behind: its messages were dropped and it takes none
    std::string end_reason;
};

}  // namespace fw::browser
