// The push road against the fake relay: capabilities and their cache, stream tickets, and a stream whose
// blocks become "relay://push" events.
#include <gtest/gtest.h>

#include "relay/capabilities.h"
#include "relay/push_stream.h"
#include "relay_app_fixture.h"
#include "relay_fixture.h"
#include "support/manual_clock.h"

using Json = nlohmann::json;
using test_support::Reply;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kProtocolPath = "/api/relay/public/protocol";
constexpr std::string_view kTicketPath = "/api/relay/session/stream-ticket";
constexpr std::string_view kEventsPath = "/api/relay/events";

class PushTest : public relay_test::RelayAppTest {
  protected:
    // Keeps the order in which the back end recorded the events, so a comparison with a whole
    // vector checks order and count as well as content. Events of other names are skipped and may
    // be mixed in.
    std::vector<Json> pushed() {
        std::vector<Json> out;
        for (const auto& event : app->backend().events()) {
            if (event.name == "relay://push")
                out.push_back(Json::parse(event.payload_json));
        }
        return out;
    }
};

}  // namespace

TEST_F(PushTest, CapabilitiesAreCachedForLessThan600Seconds) {
    test_support::ManualClock clock;
    relay::PushSettings settings;
    settings.clock = &clock;
    const std::string base = fake.base_url();
    // An empty protocol object is a valid answer: the capabilities stay at their defaults, while
    // the cached challenge time reads as absent, not as a default number.
    fake.set_protocol(Json::object());
    auto first = relay::fetch_protocol_capabilities(base, settings);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, relay::ProtocolCapabilities{});
    EXPECT_EQ(relay::cached_challenge_cache_seconds(clock), std::nullopt);

    auto fetches = [&] { return fake.server().requests_to("GET", kProtocolPath).size(); };
    // The entry is still used at 599 seconds, with one request so far. One more second makes it
    // exactly 600, which already counts as stale and causes the second request.
    clock.advance(599s);
    EXPECT_TRUE(relay::fetch_protocol_capabilities(base, settings));
    EXPECT_EQ(fetches(), 1u);
    clock.advance(1s);
    // A failed refresh gives nullopt and does not fall back to the stale entry.
    fake.server().enqueue("GET", std::string(kProtocolPath), Reply::json(500, Json::object()));
    EXPECT_EQ(relay::fetch_protocol_capabilities(base, settings), std::nullopt);
    EXPECT_EQ(fetches(), 2u);
    fake.server().enqueue("GET", std::string(kProtocolPath), Reply::text(200, "{"));
    EXPECT_EQ(relay::fetch_protocol_capabilities(base, settings), std::nullopt);
    // The clock has not moved since the two failed reads, so getting the new values here shows
    // that a failure is not cached.
    fake.set_protocol(Json{{"push", true}, {"challenge_cache_seconds", 30}});
    auto fresh = relay::fetch_protocol_capabilities(base, settings);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->push);
    EXPECT_EQ(relay::cached_challenge_cache_seconds(clock), 30u);
}

TEST_F(PushTest, ProtocolCommandAnswersNullWhenNothingCanBeRead) {
    // The queued reply serves one request only. The second call gets the fake's own protocol
    // answer, and the text below shows the default for each member the relay left out.
    fake.server().enqueue("GET", std::string(kProtocolPath), Reply::text(200, "not json"));
    EXPECT_EQ(call("relay_protocol"), "null");
    EXPECT_EQ(call("relay_protocol"),
              R"({"challenge_cache_seconds":150,"events_url":"","heartbeat_interval_seconds":60,)"
              R"("offline_grace_seconds":0,"push":false,"ticket_url":""})");
}

TEST_F(PushTest, TicketTable) {
    EXPECT_EQ(call("relay_stream_ticket"), "error: not logged in");
    login();
    EXPECT_EQ(call("relay_stream_ticket"), R"({"enabled":false})");  // the fake's push is off
    // With push off, opening a stream is refused even though a ticket is given.
    EXPECT_EQ(call("relay_open_stream", {{"ticket", "t"}}), "error: PUSH_NOT_ENABLED");

    struct Case {
        Reply reply;
        std::string expected;
    };
    // An empty ticket is still a ticket, since only its type is checked: a number, or a reply that
    // is not an object, counts as missing.
    const Case cases[] = {
        {Reply::json(200, Json{{"ticket", ""}}), R"({"enabled":true,"ticket":""})"},
        {Reply::json(200, Json{{"ticket", 5}}), "error: missing ticket in response"},
        {Reply::json(200, Json::array({"t"})), "error: missing ticket in response"},
        {Reply::json(403, Json{{"error", "x"}}), "error: stream ticket failed: status 403 Forbidden"},
        {Reply::text(200, "<html>"), "error: parse stream ticket: "},
        {Reply::hang_up(), "error: /api/relay/session/stream-ticket request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fake.server().enqueue("POST", std::string(kTicketPath), c.reply);
        auto text = call("relay_stream_ticket");
        // An expected text ending in ": " is only a prefix, because the cause that follows it
        // comes from a library.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        else
            EXPECT_EQ(text, c.expected);
    }
}

TEST_F(PushTest, StreamBlocksBecomeEventsInOrder) {
    login();
    fake.set_protocol(Json{{"push", true}});
    // The pieces break at awkward places: the blank line that ends the ": ping" block opens the
    // second piece, and the three bytes E4 B8 AD of one character are split two and one. The
    // comment block still gives a "message" event with empty data, and "data: tail" gives none
    // because no blank line ends it.
    fake.set_push_stream({"event: update\ndata: 42\n\n: ping\n", "\ndata: \xE4\xB8", "\xAD\n\ndata: tail"});
    auto ticket = Json::parse(call("relay_stream_ticket"));
    ASSERT_EQ(ticket["enabled"], true);
    EXPECT_EQ(call("relay_open_stream", {{"ticket", ticket["ticket"]}}), "null");
    EXPECT_EQ(pushed(), (std::vector<Json>{{{"data", "42"}, {"event", "update"}},
                                           {{"data", ""}, {"event", "message"}},
                                           {{"data", "中"}, {"event", "message"}}}));

    // A ticket the relay did not issue, and one that needs encoding.
    EXPECT_EQ(call("relay_open_stream", {{"ticket", "a b/é"}}), "error: stream status 401 Unauthorized");
    // The refused request still reached the server, so its query can be read. The space becomes
    // %20, the slash %2F, and é its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(fake.server().requests_to("GET", kEventsPath).back().query, "ticket=a%20b%2F%C3%A9");
}

TEST_F(PushTest, StreamCutMidBodyIsAReadError) {
    // The connection ends inside the second block. The first block was complete and is pushed
    // before the command fails; the unfinished "data: b" is dropped.
    fake.server().enqueue("GET", std::string(kEventsPath), Reply::truncated(200, "data: a\n\ndata: b", 500));
    auto text = call("relay_open_stream", {{"ticket", "t"}});
    EXPECT_TRUE(text.starts_with("error: stream read: ")) << text;
    EXPECT_EQ(pushed(), (std::vector<Json>{{{"data", "a"}, {"event", "message"}}}));
    // With nothing listening, the failure comes before any reply, so it is reported as opening the
    // stream and not as reading it.
    fake.server().stop();
    EXPECT_TRUE(call("relay_open_stream", {{"ticket", "t"}}).starts_with("error: open stream: "));
}
