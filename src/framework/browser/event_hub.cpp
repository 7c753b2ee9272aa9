/*
 * Queues events and call replies for the open event streams and hands them to each stream's sender
 * piece by piece, within bounds on bytes and calls. Events enter through deliver; a call passes
 * take_call, may reserve space for its reply with take_room, and ends in finish_call, which queues
 * the reply. The sender of a stream waits in next. One mutex guards all of this state, and the
 * methods ending in _locked expect it to be held. The hub refers to streams weakly, so a stream
 * lasts only while its subscriber is held elsewhere.
 */
#include "framework/browser/event_hub.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/hex.h"
#include "core/json/write.h"
#include "core/random.h"
#include "framework/types.h"

namespace fw::browser {

// The id is 16 random bytes as 32 hex digits, so a stream's id is never empty; an empty stream id
// can therefore mark a call answered on its own request. The caller must hold on to the returned
// pointer, or the stream is gone.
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

// An empty label addresses every stream. An event "a" with an empty payload becomes data:
// {"event":"a","payload":null} for a page, and gains a "target" for a stream that carries
// everything. The payload must contain no raw line break, which would end the data line of the
// event stream format.
void EventHub::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
    // The payload is already one JSON value; it is spliced in as it is rather than parsed again.
    const std::string head = "data: {\"event\":" + json::to_compact(Json(std::string(event))) +
                             ",\"payload\":" + (payload_json.empty() ? std::string("null") : payload_json);
    const std::string for_page = head + "}\n\n";
    const std::string for_browser = head + ",\"target\":" + json::to_compact(Json(std::string(label))) + "}\n\n";
    {
        std::lock_guard lock(mutex_);
        // The streams are gathered before anything is queued, and held by shared pointers so that
        // they last until then. The same walk drops entries whose stream has gone.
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
            enqueue_locked(subscriber, {subscriber->everything ? for_browser : for_page}, false);
    }
    // All senders wait on one condition variable, so all are woken and each checks its own queue.
    wake_.notify_all();
}

// Gives null for an unknown id, an empty one or a stream that has gone. An ended stream is still
// found, so callers that need a live one check that themselves.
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

// With a bound of 100 bytes, a stream with 80 waiting is ended by a message of 30, since 110 is
// over; with nothing waiting it would take one of 150. This does not wake the sender: callers
// notify wake_ once they have released the mutex.
void EventHub::enqueue_locked(const std::shared_ptr<Subscriber>& subscriber, std::vector<std::string> message,
                              bool roomed) {
    if (subscriber->ended)
        return;
    std::size_t size = 0;
    for (const auto& piece : message)
        size += piece.size();
    // One message always fits a stream with nothing else waiting: a page that keeps up gets even a large
    // event. A reply that took room was kept to it already.
    if (!roomed && subscriber->unroomed_bytes > 0 && subscriber->unroomed_bytes + size > limits_.bytes_per_stream)
        return end_locked(*subscriber, fmt::format("more than {} bytes waited for it", limits_.bytes_per_stream));
    // The flag on the final piece lets next and end_locked see where a message stops, so that one
    // begun is not cut in the middle.
    for (std::size_t i = 0; i < message.size(); ++i)
        subscriber->queue.push_back({std::move(message[i]), roomed, i + 1 == message.size()});
    subscriber->queued_bytes += size;
    // Roomed bytes were admitted under take_room's own bounds, so they neither count here nor
    // cause a stream to be ended.
    if (roomed)
        return;
    subscriber->unroomed_bytes += size;
    // Over the bound in all, the streams furthest behind go first.
    auto unroomed_in_all = [this] {
        std::size_t total = 0;
        for (const auto& weak : subscribers_) {
            if (auto each = weak.lock())
                total += each->unroomed_bytes;
        }
        return total;
    };
    // The sum is taken anew each round, as ending a stream frees its bytes. With a bound of 100
    // and streams at 70 and 50, none in mid-message, the first is ended and the second stays. The
    // stream just added to can be the one that goes.
    while (unroomed_in_all() > limits_.bytes_in_all) {
        std::shared_ptr<Subscriber> furthest;
        for (const auto& weak : subscribers_) {
            auto each = weak.lock();
            if (each && (!furthest || each->unroomed_bytes > furthest->unroomed_bytes))
                furthest = std::move(each);
        }
        end_locked(*furthest,
                   fmt::format("more than {} bytes waited for all the streams together", limits_.bytes_in_all));
    }
}

void EventHub::end_locked(Subscriber& subscriber, std::string_view why) {
    subscriber.ended = true;
    subscriber.end_reason = fmt::format("the event stream fell behind: {}", why);
    // All but the rest of a message begun goes.
    std::size_t kept = 0;
    // If the first piece of a message was handed out and the queue holds a middle piece, its last
    // piece and a newer message, the first two are kept. Dropping them would leave the page with
    // half a message.
    if (subscriber.mid_message) {
        while (kept < subscriber.queue.size() && !subscriber.queue[kept].last)
            ++kept;
        kept = std::min(kept + 1, subscriber.queue.size());
    }
    subscriber.queue.erase(subscriber.queue.begin() + static_cast<std::ptrdiff_t>(kept), subscriber.queue.end());
    // The counts are rebuilt from the pieces kept, so that next can subtract each one as it is
    // handed out.
    subscriber.queued_bytes = 0;
    subscriber.unroomed_bytes = 0;
    for (const auto& piece : subscriber.queue) {
        subscriber.queued_bytes += piece.text.size();
        subscriber.unroomed_bytes += piece.roomed ? 0 : piece.text.size();
    }
    // Its waiting calls learn that it ended.
    for (auto* waiter : room_waiters_) {
        if (waiter->stream_id == subscriber.id)
            waiter->turn.notify_one();
    }
}

// Each call taken must be matched by one finish_call with the same Call. With a reserve of 2, a
// stream's first two calls are checked against the bound in all, and the third counts as shared
// and is checked against the shared bound instead. The flag travels in the Call so that
// finish_call lowers the right counters.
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

// Adds up everything a stream holds in memory: room for replies still being made, pieces queued
// and the piece being sent. Without a live stream only the room counts.
std::size_t EventHub::stream_bytes_locked(std::string_view stream_id, const Subscriber* stream) const {
    auto room = room_.find(stream_id);
    std::size_t bytes = room == room_.end() ? 0 : room->second;
    if (stream)
        bytes += stream->queued_bytes + stream->sending_bytes;
    return bytes;
}

// Counts only what streams hold beyond their reserve. With a reserve of 10, streams holding 25 and
// 8 add 15 and 0. Replies on their own request have no reserve and count in full.
std::size_t EventHub::shared_bytes_locked() const {
    const std::size_t reserve = limits_.bytes_reserved_per_stream;
    std::size_t total = own_request_room_;
    for (const auto& weak : subscribers_) {
        if (auto stream = weak.lock()) {
            std::size_t bytes = stream_bytes_locked(stream->id, stream.get());
            total += bytes > reserve ? bytes - reserve : 0;
        }
    }
    // Replies still being made for streams that went away count in full.
    for (const auto& [id, room] : room_) {
        if (!find_locked(id))
            total += room;
    }
    return total;
}

bool EventHub::room_fits_locked(const Call& call, const Subscriber* stream, std::size_t bytes) const {
    if (call.stream_id.empty())
        return shared_bytes_locked() + bytes <= limits_.bytes_shared();
    const std::size_t used = stream_bytes_locked(call.stream_id, stream);
    if (used > 0 && used + bytes > limits_.bytes_per_stream)
        return false;
    const std::size_t reserve = limits_.bytes_reserved_per_stream;
    const std::size_t shared_before = used > reserve ? used - reserve : 0;
    const std::size_t shared_after = used + bytes > reserve ? used + bytes - reserve : 0;
    // With a reserve of 10 and 8 in use, a reply of 5 takes 3 from the shared part. A reply that
    // stays within the reserve fits however much the others hold. The stream's earlier share is
    // already in the total, so it is taken out before the new one is added.
    return shared_after == 0 || shared_bytes_locked() - shared_before + shared_after <= limits_.bytes_shared();
}

// Wakes just the first waiter of each stream, because those behind it may not take room before it
// does.
void EventHub::wake_room_waiters_locked() {
    std::vector<std::string_view> woken;
    for (auto* waiter : room_waiters_) {
        if (std::find(woken.begin(), woken.end(), waiter->stream_id) != woken.end())
            continue;
        woken.push_back(waiter->stream_id);
        waiter->turn.notify_one();
    }
}

// Waiters are listed in order of arrival, so a large reply is not overtaken by smaller ones of its
// stream. Calls answered on their own request share the empty id and so form one line.
bool EventHub::first_of_its_stream_locked(const RoomWaiter& waiter) const {
    for (const auto* each : room_waiters_) {
        if (each->stream_id == waiter.stream_id)
            return each == &waiter;
    }
    return false;
}

// Blocks the calling thread for up to room_wait. On success the bytes are added to call.room, and
// the caller must return them through finish_call or give_back_room. A reply over the bound for
// one stream is refused at once, since no wait could make it fit.
Status EventHub::take_room(Call& call, std::size_t bytes) {
    if (bytes > limits_.bytes_per_stream) {
        return std::unexpected(
            fmt::format("a reply of {} bytes is larger than the browser bridge's bound of {} "
                        "bytes for one reply",
                        bytes, limits_.bytes_per_stream));
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.room_wait;
    std::unique_lock lock(mutex_);
    RoomWaiter me{call.stream_id, {}};
    room_waiters_.push_back(&me);
    // Declared after the lock, so it is destroyed first and runs with the mutex still held. It
    // covers every return, which keeps the list from pointing to a waiter whose stack frame is
    // gone.
    struct Leave {
        EventHub& hub;
        RoomWaiter& me;
        ~Leave() {
            hub.room_waiters_.remove(&me);
            // The next call of the stream looks for room in its turn.
            hub.wake_room_waiters_locked();
        }
    } leave{*this, me};
    for (;;) {
        if (closed_)
            return std::unexpected(std::string("the browser bridge has stopped"));
        std::shared_ptr<Subscriber> stream;
        if (!call.stream_id.empty()) {
            stream = find_locked(call.stream_id);
            if (!stream || stream->ended)
                return std::unexpected(std::string("the event stream that was to carry the reply has ended"));
        }
        const bool first = first_of_its_stream_locked(me);
        if (first && room_fits_locked(call, stream.get(), bytes)) {
            if (call.stream_id.empty())
                own_request_room_ += bytes;
            else
                room_[call.stream_id] += bytes;
            call.room += bytes;
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked after the search for room, so a call that finds room at the last
        // moment still gets it.
        if (now >= deadline) {
            return std::unexpected(fmt::format(
                "no room for a reply of {} bytes came on the browser bridge within {:g} s: other large replies are "
                "still being made or sent",
                bytes, std::chrono::duration<double>(limits_.room_wait).count()));
        }
        // Room comes back when a reply is sent, dropped or its stream ends; a stream that simply goes is
        // seen at the next look.
        me.turn.wait_until(lock, first ? std::min(deadline, now + std::chrono::milliseconds(200)) : deadline);
    }
}

// Leaves call.room as it is, so the room of a call must be given back only once; a second time
// would release what other calls hold.
void EventHub::give_back_locked(const Call& call) {
    if (call.room == 0)
        return;
    if (call.stream_id.empty()) {
        own_request_room_ -= call.room;
    } else if (auto room = room_.find(call.stream_id); room != room_.end()) {
        room->second -= std::min(room->second, call.room);
        // Entries at zero are erased, or the map would keep growing with the ids of streams that
        // have gone.
        if (room->second == 0)
            room_.erase(room);
    }
    wake_room_waiters_locked();
}

void EventHub::give_back_room(const Call& call) {
    std::lock_guard lock(mutex_);
    give_back_locked(call);
}

// The counters and the room are settled first, so a call whose stream has gone frees its share
// even though its reply is dropped. Waiters woken by the give-back cannot look before the mutex is
// released, and by then the reply's bytes are counted in the queue.
void EventHub::finish_call(const Call& call, std::vector<std::string> message) {
    {
        std::lock_guard lock(mutex_);
        --waiting_calls_;
        shared_calls_ -= call.shared ? 1 : 0;
        // The room becomes the waiting reply's, in one step: no other call takes it meanwhile.
        give_back_locked(call);
        auto stream = find_locked(call.stream_id);
        if (!stream)
            return;
        --stream->waiting_calls;
        enqueue_locked(stream, std::move(message), call.room > 0);
    }
    wake_.notify_all();
}

// Returns nothing alike on a timeout, an ended stream and a closed hub; open and end_reason tell
// them apart. A stream needs a single reader, as two would split the pieces of a message between
// them.
std::optional<std::string> EventHub::next(Subscriber& subscriber, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The message handed out before has been sent.
    if (subscriber.sending_bytes > 0) {
        subscriber.sending_bytes = 0;
        wake_room_waiters_locked();
    }
    wake_.wait_for(lock, wait, [&] { return closed_ || subscriber.ended || !subscriber.queue.empty(); });
    // The rest of a message begun is handed out even after the stream ended or the hub closed;
    // whole messages still queued then are not.
    const bool finishing = subscriber.mid_message && !subscriber.queue.empty();
    if (!finishing && (closed_ || subscriber.ended || subscriber.queue.empty()))
        return std::nullopt;
    Subscriber::Piece piece = std::move(subscriber.queue.front());
    subscriber.queue.pop_front();
    subscriber.mid_message = !piece.last;
    subscriber.queued_bytes -= piece.text.size();
    if (!piece.roomed)
        subscriber.unroomed_bytes -= piece.text.size();
    // The piece counts against the stream until the following call of next, which is taken as the
    // sign that it was sent.
    subscriber.sending_bytes = piece.text.size();
    return std::move(piece.text);
}

bool EventHub::open(const Subscriber& subscriber) const {
    std::lock_guard lock(mutex_);
    return !closed_ && !subscriber.ended;
}

bool EventHub::streaming(std::string_view stream_id) const {
    std::lock_guard lock(mutex_);
    auto stream = find_locked(stream_id);
    return !closed_ && stream && !stream->ended;
}

// Set only for a stream that fell behind; closing the hub gives no reason here.
std::optional<std::string> EventHub::end_reason(const Subscriber& subscriber) const {
    std::lock_guard lock(mutex_);
    if (!subscriber.ended)
        return std::nullopt;
    return subscriber.end_reason;
}

// Wakes the senders and every call waiting for room, which then fails. Queues are left as they
// are, so that next can finish a message begun.
void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
    for (auto* waiter : room_waiters_)
        waiter->turn.notify_one();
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

// Covers replies still being made; once queued, their bytes count in waiting_bytes instead.
std::size_t EventHub::room_taken() const {
    std::lock_guard lock(mutex_);
    std::size_t total = own_request_room_;
    for (const auto& [id, room] : room_)
        total += room;
    return total;
}

}  // namespace fw::browser
