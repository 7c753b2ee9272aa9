// The signed channel against the fake relay: envelopes the fake verifies, the device-challenge cache and
// its lifetime, the members the channel sets, and the device-challenge failures.
#include <gtest/gtest.h>

#include <limits>

#include "fakes/relay/fake_crypto.h"
#include "relay/capabilities.h"
#include "relay/channel_signed.h"
#include "relay/client_challenge_cache.h"
#include "relay_fixture.h"

using namespace relay;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

constexpr std::string_view kDeviceChallengePath = "/api/relay/device-challenge";

// Drives the signed channel with a session already open. The challenge cache is shared between
// contexts, so tests that need a fresh fetch clear it themselves.
class SignedChannelTest : public relay_test::RelayTest {
  protected:
    // Logging in first gives context() a session and a transport key, without which nothing could
    // be signed or sealed.
    void SetUp() override { login(); }

    // One signed call to the echo route; the error text when it fails.
    Result<http::Response> call(const RelayContext& ctx, Json payload = Json::object()) {
        return post_signed_relay_json(ctx, "/api/relay/echo", payload, "echo");
    }
    // The cache is observed from outside: a call that leaves this count unchanged was served from
    // it, and a call that raises it went to the relay.
    std::size_t challenges_fetched() const { return fake.server().requests_to("POST", kDeviceChallengePath).size(); }
};

}  // namespace

TEST_F(SignedChannelTest, TwoCallsShareOneDeviceChallenge) {
    auto ctx = context();
    ASSERT_TRUE(call(ctx));
    // The test clock moves only when told to. Five seconds is far inside the challenge's lifetime,
    // yet enough to show in the timestamps compared below.
    clock.advance(5s);
    ASSERT_TRUE(call(ctx));
    EXPECT_EQ(challenges_fetched(), 1u);

    auto calls = fake.calls_to("/api/relay/echo");
    ASSERT_EQ(calls.size(), 2u);
    // The cached challenge brings the same device signature with it, so the nonce and the
    // timestamp are what tell two calls apart.
    EXPECT_EQ(calls[0].inner["challenge"], calls[1].inner["challenge"]);
    EXPECT_EQ(calls[0].inner["device_signature"], calls[1].inner["device_signature"]);
    EXPECT_NE(calls[0].inner["nonce"], calls[1].inner["nonce"]);
    // Timestamps are whole seconds from the test clock, so the 5 s advance appears as a difference
    // of exactly 5.
    EXPECT_EQ(calls[1].inner["timestamp"].get<std::int64_t>() - calls[0].inner["timestamp"].get<std::int64_t>(), 5);
    // One context, one request identifier; a new context, a new one.
    EXPECT_EQ(calls[0].inner["request_id"], ctx.client.request_id);
    EXPECT_EQ(calls[1].inner["request_id"], ctx.client.request_id);
    EXPECT_NE(context().client.request_id, ctx.client.request_id);
    EXPECT_EQ(calls[0].inner["timestamp"], 1704067200);
}

TEST_F(SignedChannelTest, ChallengeExpiresAtItsLifetime) {
    auto ctx = context();
    ASSERT_TRUE(call(ctx));
    // One millisecond short of the default 150 seconds, so the challenge is still served.
    clock.advance(149999ms);
    ASSERT_TRUE(call(ctx));
    EXPECT_EQ(challenges_fetched(), 1u);
    // At exactly 150000 ms the challenge counts as expired. The call a millisecond earlier did not
    // extend it: the lifetime runs from when it was stored, not from its last use.
    clock.advance(1ms);
    ASSERT_TRUE(call(ctx));
    EXPECT_EQ(challenges_fetched(), 2u);
}

TEST_F(SignedChannelTest, RelayCapabilitiesSetTheLifetime) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> challenge_cache_seconds;  // nothing: no capabilities fetched
        std::chrono::seconds fetched_ago;
        std::chrono::seconds lifetime;
    };
    // Capabilities count while they are less than 600 seconds old: at 599 the relay's 30 seconds
    // apply, at 600 the default of 150 returns. Zero also means the default, and a value beyond a
    // day is cut to 86400 seconds.
    const Case cases[] = {
        {"no capabilities", std::nullopt, 0s, 150s},
        {"fresh 30", 30, 10s, 30s},
        {"599 seconds old", 30, 599s, 30s},
        {"600 seconds old", 30, 600s, 150s},
        {"zero means none", 0, 10s, 150s},
        {"clamped to a day", std::numeric_limits<std::uint64_t>::max(), 10s, 86400s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case stored. Otherwise the case without capabilities could
        // read its predecessor's value.
        clear_protocol_capabilities_cache();
        if (c.challenge_cache_seconds)
            store_protocol_capabilities(ProtocolCapabilities{.challenge_cache_seconds = *c.challenge_cache_seconds},
                                        clock);
        // The capabilities were stamped with the clock's time when stored, so advancing afterwards
        // gives them the age the case asks for.
        clock.advance(c.fetched_ago);
        EXPECT_EQ(device_challenge_lifetime(clock), c.lifetime);
    }

    // Through the channel: a challenge stored under a 30-second lifetime is fetched again after 30 seconds.
    clear_device_challenge_cache();
    // The steps below add up to 10 + 29 + 1 = 40 seconds, well under 600, so the capabilities stay
    // fresh and the expiry seen is the challenge's own.
    store_protocol_capabilities(ProtocolCapabilities{.challenge_cache_seconds = 30}, clock);
    clock.advance(10s);
    auto ctx = context();
    ASSERT_TRUE(call(ctx));
    // Later counts are compared with this one, so the check does not depend on how many fetches
    // came before.
    const auto fetched = challenges_fetched();
    clock.advance(29s);
    ASSERT_TRUE(call(ctx));
    EXPECT_EQ(challenges_fetched(), fetched);
    // The 30 seconds are now complete, and the next call must fetch. With 29 seconds gone the
    // cached challenge was still good.
    clock.advance(1s);
    ASSERT_TRUE(call(ctx));
    EXPECT_EQ(challenges_fetched(), fetched + 1);

    // A lifetime of "forever" is a day, and the deadline does not overflow.
    clear_device_challenge_cache();
    store_protocol_capabilities(
        ProtocolCapabilities{.challenge_cache_seconds = std::numeric_limits<std::uint64_t>::max()}, clock);
    // Stored directly, without a call to the relay, to test the deadline arithmetic alone.
    cache_device_challenge(device.device_id, "c", clock);
    // By now the capabilities are far older than 600 seconds and a new challenge would get 150
    // seconds. This one is still served, because its deadline was fixed when it was stored.
    clock.advance(86399s);
    EXPECT_EQ(cached_device_challenge(device.device_id, clock), "c");
    clock.advance(1s);
    EXPECT_EQ(cached_device_challenge(device.device_id, clock), std::nullopt);
}

TEST_F(SignedChannelTest, CacheServesOnlyItsOwnDevice) {
    cache_device_challenge("device-a", "ca", clock);
    EXPECT_EQ(cached_device_challenge("device-a", clock), "ca");
    EXPECT_EQ(cached_device_challenge("device-b", clock), std::nullopt);
    // The cache holds one challenge, so storing device-b's displaces device-a's, and the lookup
    // for device-a that follows finds nothing.
    cache_device_challenge("device-b", "cb", clock);
    EXPECT_EQ(cached_device_challenge("device-a", clock), std::nullopt);
    EXPECT_EQ(cached_device_challenge("device-b", clock), "cb");
}

// The fake verifies every member the channel sets, so a verified call proves they replaced the payload's.
TEST_F(SignedChannelTest, ChannelMembersReplaceThoseOfThePayload) {
    // Names all seven members the channel sets, each with a wrong value, and one of the caller's
    // own. The call succeeds only if the seven are overwritten, and script must come through
    // unchanged.
    Json payload = {{"session_id", "forged"}, {"nonce", "n"},      {"timestamp", "t"},
                    {"device_id", "other"},   {"challenge", "c"},  {"device_signature", "s"},
                    {"request_id", "r"},      {"script", "第一幕"}};
    auto ctx = context();
    ASSERT_TRUE(call(ctx, payload));
    auto calls = fake.calls_to("/api/relay/echo");
    ASSERT_EQ(calls.size(), 1u);
    const auto& inner = calls[0].inner;
    EXPECT_EQ(inner["script"], "第一幕");
    EXPECT_EQ(inner["session_id"], ctx.session.session_id);
    EXPECT_EQ(inner["device_id"], device.device_id);
    EXPECT_EQ(inner["request_id"], ctx.client.request_id);
    // Seven channel members and script make eight, so nothing was added under another name.
    EXPECT_EQ(inner.size(), 8u);
    std::vector<std::string> keys;
    for (auto& [key, value] : inner.items())
        keys.push_back(key);
    // The JSON object iterates in key order, so this sorted list pins the set of names and not
    // their order on the wire.
    EXPECT_EQ(keys, (std::vector<std::string>{"challenge", "device_id", "device_signature", "nonce", "request_id",
                                              "script", "session_id", "timestamp"}));
}

TEST_F(SignedChannelTest, PayloadThatIsNotAnObjectIsSealedUnchanged) {
    auto ctx = context();
    // This function hands back the envelope itself, so the test can open it and check the sealed
    // text and the signature separately.
    auto envelope = send_signed_relay_request(ctx, Json());
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_EQ(envelope->size(), 3u);
    EXPECT_EQ((*envelope)["device_id"], device.device_id);
    auto sealed = fakes::crypto::unbase64((*envelope)["ciphertext"].get<std::string>());
    auto plain = fakes::crypto::aes_gcm_decrypt(ctx.client.transport_key, *sealed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "null");
    // The session signature is an HMAC over the plaintext, here the four characters null, and not
    // over the ciphertext.
    EXPECT_EQ((*envelope)["session_signature"],
              fakes::crypto::hmac_sha256_base64(ctx.session.session_key, fakes::crypto::view("null")));
}

TEST_F(SignedChannelTest, DeviceChallengeFailures) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
        bool prefix_only;
        bool cached;  // whether the challenge stays cached (no new request on the next call)
    };
    // Only a reply that yields a challenge text reaches the cache. "AAE" is such a text, and its
    // missing padding shows only when it is decoded for signing, after it was stored; hence the
    // last case alone stays cached. A challenge that is a number is treated as missing.
    const Case cases[] = {
        {"status 201", Reply::json(201, Json{{"challenge", "AAAA"}}), "device-challenge failed: status 201 Created",
         false, false},
        {"status 404", Reply::empty(404), "device-challenge failed: status 404 Not Found", false, false},
        {"not JSON", Reply::text(200, "challenge"), "parse device-challenge: ", true, false},
        {"no challenge", Reply::json(200, Json::object()), "missing challenge in device-challenge response", false,
         false},
        {"challenge a number", Reply::json(200, Json{{"challenge", 5}}),
         "missing challenge in device-challenge response", false, false},
        {"connection closed", Reply::hang_up(), "device-challenge request: ", true, false},
        {"challenge without padding", Reply::json(200, Json{{"challenge", "AAE"}}), "base64 decode challenge: ", true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A context of its own, as each command call has: no connection is reused across the cases.
        auto ctx = context();
        // With an earlier case's challenge still cached, the call would not ask the relay and the
        // queued reply would go unused.
        clear_device_challenge_cache();
        fake.server().enqueue("POST", std::string(kDeviceChallengePath), c.reply);
        const auto before = challenges_fetched();
        auto envelope = send_signed_relay_request(ctx, Json::object());
        ASSERT_FALSE(envelope);
        if (c.prefix_only)
            EXPECT_TRUE(envelope.error().starts_with(c.expected)) << envelope.error();
        else
            EXPECT_EQ(envelope.error(), c.expected);
        // Exactly one request for each failure, the closed connection included: the channel does
        // not retry the fetch by itself.
        EXPECT_EQ(challenges_fetched(), before + 1);
        EXPECT_EQ(cached_device_challenge(device.device_id, clock).has_value(), c.cached);
        if (c.cached) {
            // Every call until the challenge expires fails the same way, without asking again.
            auto again = send_signed_relay_request(ctx, Json::object());
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error(), envelope.error());
            EXPECT_EQ(challenges_fetched(), before + 1);
        }
    }
}

TEST_F(SignedChannelTest, ShortTransportKeyFailsAfterTheChallengeExchange) {
    auto ctx = context();
    // Sixteen bytes would do for AES-128, but the channel refuses them. The count of one fetch
    // below shows that the length is checked when the payload is sealed, after the challenge has
    // been obtained.
    ctx.client.transport_key.resize(16);
    auto envelope = send_signed_relay_request(ctx, Json::object());
    ASSERT_FALSE(envelope);
    EXPECT_EQ(envelope.error(), "invalid aes key: Invalid Length");
    EXPECT_EQ(challenges_fetched(), 1u);
}

// A relay that refuses the challenge answers with an error status; the challenge is not dropped for that.
TEST_F(SignedChannelTest, RefusedChallengeStaysCached) {
    auto ctx = context();
    ASSERT_TRUE(call(ctx));
    // Only the relay forgets the challenge. The client's copy is still within its lifetime, so
    // both calls below send it again and are refused, and the fetch count stays at 1.
    fake.expire_device_challenges();
    auto refused = call(ctx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "[401] challenge was not issued to this device or has expired");
    ASSERT_FALSE(call(ctx));
    EXPECT_EQ(challenges_fetched(), 1u);
}

// A session the relay no longer knows: the relay's own error text reaches the caller.
TEST_F(SignedChannelTest, UnknownSessionIsTheRelaysError) {
    auto ctx = context();
    // The session ends on the relay's side alone. The context still holds the old identifier and
    // signs with it, so the refusal has to come from the relay.
    fake.end_session(ctx.session.session_id);
    auto refused = call(ctx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "[401] unknown session");
}
