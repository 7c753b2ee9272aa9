// The bounds of the event streams: bytes waiting per stream and in all, calls waiting per stream and in all,
// and the room large replies take before they are made.
#include "framework/browser/event_hub.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using fw::browser::EventHub;
using fw::browser::EventHubLimits;
using Slot = EventHub::CallSlot;

// A reply message of this many bytes, in one piece.
std::vector<std::string> message(std::size_t size) {
    return {std::string(size, 'm')};
}

TEST(EventHub, AnUnreadStreamStaysUnderItsByteBoundWhileCallsPileUp) {
    EventHub hub(EventHubLimits{.calls_per_stream = 100, .bytes_per_stream = 1000, .bytes_in_all = 100'000});
    auto unread = hub.subscribe_all();
    auto reading = hub.subscribe("main", "main");
    std::vector<EventHub::Call> calls;
    for (int i = 0; i < 50; ++i) {
        calls.push_back(hub.take_call(unread->id));
        ASSERT_EQ(calls.back().slot, Slot::Taken);
    }
    // Replies come while nobody reads: the stream holds its bound, then ends.
    for (int i = 0; i < 10; ++i) {
        hub.finish_call(calls[i], message(300));
        EXPECT_LE(hub.waiting_bytes(), 1000u);
    }
    EXPECT_FALSE(hub.open(*unread));
    EXPECT_NE(hub.end_reason(*unread).value_or("").find("fell behind: more than 1000 bytes"), std::string::npos);
    EXPECT_FALSE(hub.next(*unread, std::chrono::milliseconds(0)));
    // It takes no new call; the replies of those still out are dropped as they come, and their places freed.
    EXPECT_EQ(hub.take_call(unread->id).slot, Slot::NoStream);
    for (std::size_t i = 10; i < calls.size(); ++i)
        hub.finish_call(calls[i], message(300));
    EXPECT_EQ(hub.waiting_bytes(), 0u);
    EXPECT_EQ(hub.waiting_calls(), 0u);

    // The page that reads goes on, and one message larger than the bound still reaches a stream that keeps up.
    hub.deliver("", "e", "1");
    EXPECT_TRUE(hub.next(*reading, std::chrono::milliseconds(0)));
    auto large = hub.take_call(reading->id);
    hub.finish_call(large, message(5000));
    EXPECT_EQ(hub.next(*reading, std::chrono::milliseconds(0)).value_or("").size(), 5000u);
    EXPECT_TRUE(hub.open(*reading));
}

// A stream that ends, closed with the hub or fallen behind, first hands out the rest of the message it began
// and nothing after it, so that the bridge's last words on it never land inside half a message.
TEST(EventHub, AStreamThatEndsFinishesTheMessageItBeganAndNoOther) {
    struct Case {
        const char* name;
        std::function<void(EventHub&)> end;
    };
    const Case cases[] = {
        {"closed", [](EventHub& hub) { hub.close(); }},
        {"fallen behind", [](EventHub& hub) { hub.deliver("", "e", std::string(2000, '1')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventHub hub(EventHubLimits{.bytes_per_stream = 1000});
        auto stream = hub.subscribe_all();
        auto call = hub.take_call(stream->id);
        hub.finish_call(call, {"event: reply\ndata: ", "1", "\n\n"});
        hub.deliver("", "after", "2");
        EXPECT_EQ(hub.next(*stream, std::chrono::milliseconds(0)), "event: reply\ndata: ");
        c.end(hub);
        EXPECT_FALSE(hub.open(*stream));
        EXPECT_EQ(hub.next(*stream, std::chrono::milliseconds(0)), "1");
        EXPECT_EQ(hub.next(*stream, std::chrono::milliseconds(0)), "\n\n");
        EXPECT_FALSE(hub.next(*stream, std::chrono::milliseconds(0)));
    }
}

TEST(EventHub, OverTheBoundInAllTheStreamFurthestBehindEnds) {
    EventHub hub(EventHubLimits{.bytes_per_stream = 1000, .bytes_in_all = 1500});
    auto first = hub.subscribe_all();
    auto second = hub.subscribe_all();
    auto third = hub.subscribe_all();
    for (int i = 0; i < 3; ++i)
        hub.finish_call(hub.take_call(first->id), message(300));
    for (int i = 0; i < 2; ++i)
        hub.finish_call(hub.take_call(second->id), message(300));
    ASSERT_EQ(hub.waiting_bytes(), 1500u);
    hub.deliver("", "e", std::string(30, '1'));  // to every stream, each within its own bound
    EXPECT_FALSE(hub.open(*first));
    EXPECT_TRUE(hub.open(*second));
    EXPECT_TRUE(hub.open(*third));
    EXPECT_LE(hub.waiting_bytes(), 1500u);
}

TEST(EventHub, EachStreamKeepsItsReserveOfCallsWhileAnotherFloods) {
    const EventHubLimits limits{.streams = 3, .calls_per_stream = 6, .calls_reserved_per_stream = 2, .calls_shared = 4};
    EventHub hub(limits);
    auto flooding = hub.subscribe_all();
    auto other = hub.subscribe_all();
    std::vector<EventHub::Call> flood;
    for (auto call = hub.take_call(flooding->id); call.slot == Slot::Taken; call = hub.take_call(flooding->id))
        flood.push_back(call);
    EXPECT_EQ(flood.size(), 6u);  // its reserve and every shared place
    EXPECT_EQ(hub.take_call(flooding->id).slot, Slot::StreamFull);

    auto first = hub.take_call(other->id);
    auto second = hub.take_call(other->id);
    EXPECT_EQ(first.slot, Slot::Taken);
    EXPECT_EQ(second.slot, Slot::Taken);
    EXPECT_EQ(hub.take_call(other->id).slot, Slot::HubFull);
    // A shared place given back is the next stream's to take.
    hub.finish_call(flood.back(), {"reply"});
    flood.pop_back();
    EXPECT_EQ(hub.take_call(other->id).slot, Slot::Taken);

    // A stream that goes while its calls still run leaves them counted: streams opened after it cannot
    // take the command threads those hold.
    flooding.reset();
    std::vector<std::shared_ptr<EventHub::Subscriber>> later;
    for (int i = 0; i < 10; ++i) {
        later.push_back(hub.subscribe_all());
        for (std::size_t taken = 0;
             taken <= limits.calls_in_all() && hub.take_call(later.back()->id).slot == Slot::Taken; ++taken) {
        }
        EXPECT_LE(hub.waiting_calls(), limits.calls_in_all());
    }
    EXPECT_EQ(hub.waiting_calls(), limits.calls_in_all());
    for (const auto& call : flood)
        hub.finish_call(call, {"reply"});
    EXPECT_EQ(hub.waiting_calls(), limits.calls_in_all() - flood.size());
}

// Room for large replies: a stream's calls share its bound, all streams the bytes beyond their reserves.
// Room is taken before a reply is made, waits its turn, and comes back when the reply is sent or dropped.
TEST(EventHub, LargeRepliesTakeRoomBeforeTheyAreMadeAndGiveItBackWhenSentOrDropped) {
    using namespace std::chrono_literals;
    const EventHubLimits limits{.streams = 2,
                                .bytes_per_stream = 1000,
                                .bytes_reserved_per_stream = 100,
                                .bytes_in_all = 1400,  // 1200 shared
                                .room_wait = 30s};
    EventHub hub(limits);
    auto flooding = hub.subscribe_all();
    auto other = hub.subscribe_all();
    auto call_on = [&](const auto& stream) {
        auto call = hub.take_call(stream->id);
        EXPECT_EQ(call.slot, Slot::Taken);
        return call;
    };

    // Larger than a stream's bound: refused at once, as such.
    auto too_large = call_on(flooding);
    EXPECT_EQ(hub.take_room(too_large, 1001).error(),
              "a reply of 1001 bytes is larger than the browser bridge's bound of 1000 bytes for one reply");

    // The stream's bound holds what it may make at once; the next call waits until a reply is sent.
    auto first = call_on(flooding);
    auto second = call_on(flooding);
    ASSERT_TRUE(hub.take_room(first, 600));
    ASSERT_TRUE(hub.take_room(second, 300));
    auto third = call_on(flooding);
    auto waiting = std::async(std::launch::async, [&] { return hub.take_room(third, 500); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    // A small reply of another stream fits its reserve meanwhile, whatever the flood holds.
    auto small = call_on(other);
    EXPECT_TRUE(hub.take_room(small, 100));
    EXPECT_EQ(hub.room_taken(), 1000u);

    // The first reply is queued: its room is now the waiting reply's, so the third still waits; once it is
    // sent (the stream asks for the next message), the third gets its room.
    hub.finish_call(first, message(600));
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(hub.next(*flooding, 0ms).value_or("").size(), 600u);
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);  // still being sent
    EXPECT_FALSE(hub.next(*flooding, 0ms));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    // Replies that took room never make their stream fall behind, even unread beside an event.
    hub.deliver("", "e", "1");
    hub.finish_call(second, message(300));
    EXPECT_TRUE(hub.open(*flooding));

    // The bytes of all streams: room beyond the reserves is shared, and a call answered on its own request
    // has no reserve.
    EventHub::Call own{Slot::Taken};
    auto own_waiting = std::async(std::launch::async, [&] { return hub.take_room(own, 700); });
    EXPECT_EQ(own_waiting.wait_for(100ms), std::future_status::timeout);

    // A stream that goes drops its waiting messages and its calls' replies: their room comes back.
    flooding.reset();
    ASSERT_EQ(own_waiting.wait_for(100ms), std::future_status::timeout);  // the third's reply is still being made
    hub.finish_call(third, message(500));
    ASSERT_EQ(own_waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(own_waiting.get());
    hub.give_back_room(own);
    hub.finish_call(small, message(100));
    hub.finish_call(too_large, message(10));
    EXPECT_EQ(hub.room_taken(), 0u);
    EXPECT_EQ(hub.waiting_calls(), 0u);
}

TEST(EventHub, RoomNotComingInTimeOrAStreamEndingRefusesTheWaitingCall) {
    using namespace std::chrono_literals;
    EventHub hub(EventHubLimits{.bytes_per_stream = 1000, .bytes_reserved_per_stream = 0, .room_wait = 200ms});
    auto stream = hub.subscribe_all();
    auto holding = hub.take_call(stream->id);
    ASSERT_TRUE(hub.take_room(holding, 1000));
    auto late = hub.take_call(stream->id);
    EXPECT_EQ(hub.take_room(late, 10).error(),
              "no room for a reply of 10 bytes came on the browser bridge within 0.2 s: other large replies are still "
              "being made or sent");

    auto ending = hub.take_call(stream->id);
    auto waiting = std::async(std::launch::async, [&] { return hub.take_room(ending, 10); });
    stream.reset();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error(), "the event stream that was to carry the reply has ended");
}

}  // namespace
