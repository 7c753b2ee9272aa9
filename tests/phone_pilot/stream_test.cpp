/*
 * Pushes preview frames into a shared pilot state and pulls the parts a stream makes of them, on a
 * second thread where the pull may block. The state has a manual clock and a known pairing token;
 * streams open on it by query string. Opening raises the viewer count and destroying the stream
 * lowers it, and a frame pushed while the count is zero is dropped. The token is judged when a
 * part is pulled, not at opening, and an empty optional marks the stream's end.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "phone_pilot/server/stream.h"
#include "support/manual_clock.h"

using namespace phone_pilot;
using namespace std::chrono_literals;

namespace {

struct StreamingPilot {
    // Declared before the state, which is built from it: members are built in this order and
    // destroyed in reverse.
    test_support::ManualClock clock;
    std::shared_ptr<PhonePilotState> state = new_phone_pilot_state(clock);

    StreamingPilot() { set_pairing_token(*state, "T0k3n"); }
    // For queries that can be read, even with a wrong token; the unreadable one goes to
    // stream_preview directly.
    std::unique_ptr<PreviewStream> open(std::string_view query = "token=T0k3n&t=1") {
        auto stream = stream_preview(state, query);
        EXPECT_TRUE(stream) << stream.error();
        return std::move(*stream);
    }
    void push(std::size_t size, std::uint8_t fill) {
        push_preview_frame(*state, std::vector<std::uint8_t>(size, fill));
    }
    std::uint32_t viewers() const { return state->viewer_count.load(); }
};

// The stream's next step, run where it may block.
std::future<std::optional<std::string>> next_part_async(PreviewStream& stream) {
    // The explicit launch policy matters: a deferred task would report `deferred`, not `timeout`,
    // to still_waiting and run only inside get(). The stream is held by reference, so it must
    // outlive the call.
    return std::async(std::launch::async, [&stream] { return stream.next_preview_part(); });
}

bool still_waiting(std::future<std::optional<std::string>>& next) {
    // Shows only that no part and no end came within 50 ms, so a slow machine cannot make it fail.
    return next.wait_for(50ms) == std::future_status::timeout;
}

}  // namespace

TEST(PreviewStream, PartBytes) {
    std::vector<std::uint8_t> jpeg(1000, 0x5A);
    std::string part = build_preview_part(jpeg);
    // 59 header bytes, 1000 of image and the closing line break of 2.
    ASSERT_EQ(part.size(), 1061u);
    EXPECT_EQ(part.substr(0, 59), "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\n");
    EXPECT_EQ(part.substr(59, 1000), std::string(1000, 'Z'));
    EXPECT_EQ(part.substr(1059), "\r\n");
}

TEST(PreviewStream, SendsOnlyTheNewestPushedAfterOpening) {
    StreamingPilot pilot;
    pilot.push(10, 1);  // nobody watches yet: dropped
    auto stream = pilot.open();
    EXPECT_EQ(pilot.viewers(), 1u);
    pilot.push(10, 2);
    // Replaces the unread frame before it: there is no queue, so the next pull yields these 20
    // bytes and the 10 bytes of 2 are never sent.
    pilot.push(20, 3);
    auto part = stream->next_preview_part();
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, build_preview_part(std::vector<std::uint8_t>(20, 3)));

    // A preview pushed while the stream waits wakes it.
    auto next = next_part_async(*stream);
    EXPECT_TRUE(still_waiting(next));
    pilot.push(5, 4);
    EXPECT_EQ(next.get(), build_preview_part(std::vector<std::uint8_t>(5, 4)));
}

TEST(PreviewStream, NoPreviewRechecksAndWaitsAgain) {
    StreamingPilot pilot;
    auto stream = pilot.open();
    auto next = next_part_async(*stream);
    EXPECT_TRUE(still_waiting(next));
    // Wakes the stream with nothing to send; it must neither end nor emit an empty part.
    pilot.state->preview.publish(nullptr);
    EXPECT_TRUE(still_waiting(next));
    pilot.push(3, 9);
    EXPECT_EQ(next.get(), build_preview_part(std::vector<std::uint8_t>(3, 9)));
}

TEST(PreviewStream, EndsWhenTheTokenChanges) {
    StreamingPilot pilot;
    auto stream = pilot.open();
    auto next = next_part_async(*stream);
    EXPECT_TRUE(still_waiting(next));
    // Noticed at the next wake, as a stop does it: token gone, then "no preview". (Whether the change alone
    // leaves the stream waiting depends on whether a loaded machine has yet brought it to its wait: one not
    // yet there ends at its first check, so only the end is checked.)
    pilot.state->pairing_token.with([](auto& token) { token.reset(); });
    pilot.state->preview.publish(nullptr);
    EXPECT_EQ(next.get(), std::nullopt);
    stream.reset();
    EXPECT_EQ(pilot.viewers(), 0u);
}

TEST(PreviewStream, TokenCheckedAfterTheWake) {
    StreamingPilot pilot;
    auto stream = pilot.open();
    auto next = next_part_async(*stream);
    EXPECT_TRUE(still_waiting(next));
    // Here a frame is ready at the wake, so the token has to be compared again before the part is
    // handed out.
    set_pairing_token(*pilot.state, "n3wT0");
    pilot.push(10, 1);  // a real preview does not slip through to a stale token
    EXPECT_EQ(next.get(), std::nullopt);
}

TEST(PreviewStream, OnlyTheQueryTokenCounts) {
    struct Case {
        const char* name;
        const char* query;
    };
    const Case cases[] = {{"no token (header or cookie only)", "t=5"}, {"a prefix", "token=T0k3"}, {"empty", "token="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingPilot pilot;
        auto stream = pilot.open(c.query);
        EXPECT_EQ(pilot.viewers(), 1u);
        // Called on the test's own thread with nothing pushed: a wrong token must end the stream
        // before it waits, or this would hang.
        EXPECT_EQ(stream->next_preview_part(), std::nullopt);
        stream.reset();
        EXPECT_EQ(pilot.viewers(), 0u);
    }
}

TEST(PreviewStream, UnreadableQueryCountsNoViewer) {
    StreamingPilot pilot;
    // A repeated field fails the parse even when both values agree, and no viewer has been counted
    // by then.
    auto stream = stream_preview(pilot.state, "token=A&token=A");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "duplicate field `token`");
    EXPECT_EQ(pilot.viewers(), 0u);
}

TEST(PreviewStream, CancelEndsAWaitFromOutside) {
    StreamingPilot pilot;
    auto stream = pilot.open();
    auto next = next_part_async(*stream);
    EXPECT_TRUE(still_waiting(next));
    stream->cancel();
    EXPECT_EQ(next.get(), std::nullopt);
    // Cancelling lasts: a later pull also ends at once instead of waiting.
    EXPECT_EQ(stream->next_preview_part(), std::nullopt);
}

TEST(PreviewStream, ViewerCountNeverFallsBelowZero) {
    StreamingPilot pilot;
    std::vector<std::unique_ptr<PreviewStream>> streams;
    for (int i = 0; i < 5; ++i)
        streams.push_back(pilot.open());
    EXPECT_EQ(pilot.viewers(), 5u);
    streams.erase(streams.begin() + 2);
    streams.erase(streams.begin());
    EXPECT_EQ(pilot.viewers(), 3u);
    // Three streams remain but the count says 1. The first to go brings it to 0 and the other two
    // must leave it there; a plain unsigned decrement would wrap to a huge number.
    pilot.state->viewer_count.store(1);  // counted wrong elsewhere: the guards still stop at 0
    streams.clear();
    EXPECT_EQ(pilot.viewers(), 0u);
}
