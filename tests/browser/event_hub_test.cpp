// The bounds of the event streams: bytes waiting per stream and in all, calls waiting per stream and in all.
#include "framework/browser/event_hub.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fw::browser::EventHub;
using fw::browser::EventHubLimits;
using Slot = EventHub::CallSlot;

std::string message(std::size_t size) {
    return std::string(size, 'm');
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
    hub.finish_call(flood.back(), "reply");
    flood.pop_back();
    EXPECT_EQ(hub.take_call(other->id).slot, Slot::Taken);

    // A stream that goes while its calls still run leaves them counted: streams opened after it cannot
    // take the command threads those hold.
    flooding.reset();
    std::vector<std::shared_ptr<EventHub::Subscriber>> later;
    for (int i = 0; i < 10; ++i) {
        later.push_back(hub.subscribe_all());
        while (hub.take_call(later.back()->id).slot == Slot::Taken) {
        }
        EXPECT_LE(hub.waiting_calls(), limits.calls_in_all());
    }
    EXPECT_EQ(hub.waiting_calls(), limits.calls_in_all());
    for (const auto& call : flood)
        hub.finish_call(call, "reply");
    EXPECT_EQ(hub.waiting_calls(), limits.calls_in_all() - flood.size());
}

}  // namespace
