// The unauthenticated channel against the fake relay, which opens and verifies every request: key mode
// after a login attempt, challenge mode before one, the brand query, and the challenge reply's faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/relay/client_state.h"
#include "fakes/relay/fake_crypto.h"
#include "relay/channel_noauth.h"
#include "relay_fixture.h"

using namespace relay;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

using relay_test::b64;
using relay_test::kChallengePath;

constexpr std::string_view kRegisterPath = "/api/relay/auth/register";

// Tests here start logged out, so a plain send runs in challenge mode. Calling login() first gives
// the device a stored transport key and switches the same call to key mode.
class NoauthChannelTest : public relay_test::RelayTest {
  protected:
    using RelayTest::RelayTest;

    // A device context as the commands build it: the stored transport key, or none.
    RelayDeviceContext device_context() const {
        // An empty byte string stands for "no key" and is what selects challenge mode. The key is
        // read anew for each context, so a context built before login() or before a state reset
        // would keep the older mode.
        auto key = current_transport_key();
        Bytes bytes = key ? Bytes(key->begin(), key->end()) : Bytes();
        return {new_relay_client_context(fake.base_url(), bytes, client_settings()), device};
    }
    // Counts the key agreements the relay was asked for. Key mode adds none and each
    // challenge-mode send adds one, so the count tells which mode ran.
    std::size_t agreements() const { return fake.server().requests_to("POST", kChallengePath).size(); }
};

class UrlSafeNoauthChannelTest : public NoauthChannelTest {
  protected:
    // The option goes in at construction, so the fake writes its challenges in the URL-safe
    // alphabet from the first request on.
    UrlSafeNoauthChannelTest() : NoauthChannelTest(fakes::FakeRelayOptions{.url_safe_challenges = true}) {}
};

// Besides the email, the payload carries names the channel may set itself. The forged device_id
// must be replaced in both modes; challenge and device_signature are replaced in challenge mode
// but pass through untouched in key mode.
const Json kPayload = {{"email", "a@b.c"}, {"device_id", "forged"}, {"challenge", "c"}, {"device_signature", "s"}};

}  // namespace

TEST_F(NoauthChannelTest, KeyModeSendsOneRequestWithTheDeviceId) {
    login();
    // Taken after login(), which may talk to the relay itself, so that the difference counts this
    // send alone.
    const auto before = fake.server().request_count();
    auto reply = send_noauth_relay_request(device_context(), kRegisterPath, kPayload);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(fake.server().request_count(), before + 1);
    auto calls = fake.calls_to(kRegisterPath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].signed_call);
    // The fake opened it with the device's stored transport key; the payload's own members stay, except the
    // one the channel sets.
    Json expected = {
        {"email", "a@b.c"}, {"device_id", device.device_id}, {"challenge", "c"}, {"device_signature", "s"}};
    EXPECT_EQ(calls[0].inner, expected);
    // A path without a query gets the brand as its first parameter. The sync path further down
    // already has one and gets it appended.
    EXPECT_EQ(calls[0].query, "brand=tarnis");
    EXPECT_EQ(*reply, expected);  // the fake echoes what it opened
}

TEST_F(NoauthChannelTest, ChallengeModeAgreesAOneOffKey) {
    auto reply = send_noauth_relay_request(device_context(), kRegisterPath, kPayload);
    ASSERT_TRUE(reply) << reply.error();
    // The first request fetches the challenge and the relay's public key, the second is the
    // register call sealed under the agreed key.
    EXPECT_EQ(fake.server().request_count(), 2u);
    EXPECT_EQ(agreements(), 1u);
    // The brand goes on the caller's request only, not on the challenge request before it.
    EXPECT_FALSE(fake.server().requests_to("POST", kChallengePath)[0].query.contains("brand"));
    auto calls = fake.calls_to(kRegisterPath);
    ASSERT_EQ(calls.size(), 1u);
    const Json& inner = calls[0].inner;
    EXPECT_EQ(inner["email"], "a@b.c");
    EXPECT_EQ(inner["device_id"], device.device_id);
    EXPECT_NE(inner["challenge"], "c");  // the fake verified the signature over the relay's challenge
    // Four members: the email plus device_id, challenge and device_signature. The channel
    // overwrites the payload's three instead of adding others beside them.
    EXPECT_EQ(inner.size(), 4u);
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
    // The one-off key is nobody's transport key.
    EXPECT_EQ(current_transport_key(), std::nullopt);
    EXPECT_EQ(fake.transport_key(device.device_id), std::nullopt);

    // Each request agrees afresh.
    ASSERT_TRUE(send_noauth_relay_request(device_context(), kRegisterPath, Json::object()));
    // The second send raises the count from 1 to 2, so the agreed key is not kept for later sends.
    EXPECT_EQ(agreements(), 2u);
}

TEST_F(UrlSafeNoauthChannelTest, UrlSafeChallengeIsEchoedAsReceived) {
    ASSERT_TRUE(send_noauth_relay_request(device_context(), kRegisterPath, Json::object()));
    auto calls = fake.calls_to(kRegisterPath);
    ASSERT_EQ(calls.size(), 1u);
    std::string text = calls[0].inner["challenge"];
    // Standard base64 contains neither "-" nor "_", so finding one shows the challenge was sent
    // back as text and not decoded and encoded again.
    EXPECT_TRUE(text.find_first_of("-_") != std::string::npos) << text;
}

TEST_F(NoauthChannelTest, BrandQueryAndPayloadsThatAreNotObjects) {
    login();
    ASSERT_TRUE(send_noauth_relay_request(device_context(), "/api/relay/prompt-templates/sync?x=1", Json()));
    auto calls = fake.calls_to("/api/relay/prompt-templates/sync");
    ASSERT_EQ(calls.size(), 1u);
    // The path already has a query, so the brand is joined with "&" after the caller's x=1.
    EXPECT_EQ(calls[0].query, "x=1&brand=tarnis");
    // A null payload is sealed as the text null. It is not turned into an object, so there is
    // nowhere to put a device_id.
    EXPECT_EQ(calls[0].plaintext, "null");

    // The reset drops the stored transport key, so the next device_context() carries an empty one.
    fakes::reset_relay_client_state();  // challenge mode: still nothing added
    auto reply = send_noauth_relay_request(device_context(), "/api/relay/prompt-templates/delete", Json::array({1}));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(fake.calls_to("/api/relay/prompt-templates/delete")[0].plaintext, "[1]");
    EXPECT_EQ(*reply, Json::array({1}));
}

TEST_F(NoauthChannelTest, ChallengeReplyFaults) {
    // Builds a reply with nothing wrong in it, with a new key pair each time, so that each case
    // below differs from a working reply in one respect.
    auto good = [] {
        return Json{{"challenge", b64(32)},
                    {"ecdh_public", fakes::crypto::base64(fakes::crypto::x25519_generate().public_key)}};
    };
    // Changes one member of a good reply: a null value removes the member, and any other value
    // replaces it.
    auto with = [&](const char* key, Json value) {
        Json body = good();
        if (value.is_null())
            body.erase(key);
        else
            body[key] = value;
        return body;
    };
    // Bytes of 0xfb are chosen because three of them encode to "+/v7", which holds both characters
    // that differ between the alphabets. After the replacements the group reads "-_v7", still 32
    // bytes of key but no longer standard base64.
    std::string url_safe_key = fakes::crypto::base64(fakes::crypto::Bytes(32, 0xfb));
    std::replace(url_safe_key.begin(), url_safe_key.end(), '+', '-');
    std::replace(url_safe_key.begin(), url_safe_key.end(), '/', '_');
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the start of the error when it ends in ": "
    };
    // The cases follow the order of the checks: status, JSON, members present, base64, key length,
    // shared secret. A status of 201 fails even with a good body, and an empty object reports the
    // challenge first. "AAE" lacks its final "=", and 32 bytes encode to 44 characters, so cutting
    // to 43 drops just the padding.
    const Case cases[] = {
        {"status 201", Reply::json(201, good()), "challenge failed: status 201 Created"},
        {"not JSON", Reply::text(200, "<html>"), "parse challenge: "},
        {"body cut short", Reply::truncated(200, "{", 50), "parse challenge: "},
        {"no keys", Reply::json(200, Json::object()), "missing challenge"},
        {"no ecdh_public", Reply::json(200, with("ecdh_public", nullptr)), "missing ecdh_public from server"},
        {"ecdh_public a number", Reply::json(200, with("ecdh_public", 5)), "missing ecdh_public from server"},
        {"challenge unpadded", Reply::json(200, with("challenge", "AAE")), "base64 decode challenge: "},
        {"ecdh_public unpadded", Reply::json(200, with("ecdh_public", b64(32).substr(0, 43))),
         "base64 decode server ecdh public: "},
        {"ecdh_public URL-safe", Reply::json(200, with("ecdh_public", url_safe_key)),
         "base64 decode server ecdh public: "},
        {"ecdh_public 31 bytes", Reply::json(200, with("ecdh_public", b64(31))),
         "server ecdh public key must be 32 bytes"},
        {"ecdh_public 33 bytes", Reply::json(200, with("ecdh_public", b64(33))),
         "server ecdh public key must be 32 bytes"},
        {"low-order ecdh_public", Reply::json(200, with("ecdh_public", b64(32, 0))),
         "x25519: the shared secret is all zero (the peer public key is a low-order point)"},
        {"no reply", Reply::hang_up(), "challenge request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queued reply answers this case's challenge request in place of the fake's own
        // handler.
        fake.server().enqueue("POST", std::string(kChallengePath), c.reply);
        auto reply = send_noauth_relay_request(device_context(), kRegisterPath, kPayload);
        ASSERT_FALSE(reply);
        // Texts ending in ": " continue with a parser's or transport's own wording, so the start
        // is compared and some detail must follow it. The others must match in full.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(reply.error().starts_with(c.expected) && reply.error().size() > c.expected.size())
                << reply.error();
        else
            EXPECT_EQ(reply.error(), c.expected);
    }
    // No fault lets the register call through, and none leaves a transport key behind.
    EXPECT_TRUE(fake.calls_to(kRegisterPath).empty());
    EXPECT_EQ(current_transport_key(), std::nullopt);
}

TEST_F(NoauthChannelTest, FinalReplies) {
    // In key mode the register call is the first request of each send, so the replies queued below
    // meet it directly, with no challenge exchange before it.
    login();
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the value's JSON, or the start of the error
        bool ok;
    };
    // Status 201 with the body "created" gives the parse error and not a status error, so success
    // is not limited to 200 here, unlike for the challenge reply. On a refusal the status and the
    // relay's error member form the text.
    const Case cases[] = {
        {"200 with an error member is a value", Reply::json(200, Json{{"error", "x"}}), R"({"error":"x"})", true},
        {"refused", Reply::json(409, Json{{"error", "邮箱已注册"}}), "[409] 邮箱已注册", false},
        {"empty body", Reply::empty(200), "parse noauth response: ", false},
        {"not JSON", Reply::text(201, "created"), "parse noauth response: ", false},
        {"body cut short", Reply::truncated(200, "{", 50), "parse noauth response: ", false},
        {"no reply", Reply::hang_up(), "noauth request: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().enqueue("POST", std::string(kRegisterPath), c.reply);
        auto reply = send_noauth_relay_request(device_context(), kRegisterPath, kPayload);
        // Stops the test on a mismatch, because the branches below read the value or the error and
        // each exists in only one of the two outcomes.
        ASSERT_EQ(reply.has_value(), c.ok);
        if (c.ok)
            EXPECT_EQ(reply->dump(), c.expected);
        else
            EXPECT_TRUE(reply.error().starts_with(c.expected)) << reply.error();
    }
}
