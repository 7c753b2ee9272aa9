// The login handshake against the fake relay: the keys both sides end up with, the error of every way a
// handshake can fail, and what each failure leaves stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base64.h"
#include "fakes/relay/client_state.h"
#include "fakes/relay/fake_crypto.h"
#include "relay/channel_signed.h"
#include "relay/protocol_labels.h"
#include "relay/session_login.h"
#include "relay_fixture.h"

using namespace relay;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

using relay_test::b64;
using relay_test::kChallengePath;

// The second of the handshake's two requests; the table below scripts failures on this route and
// on the challenge route.
constexpr std::string_view kLoginPath = "/api/relay/auth/login";

class LoginTest : public relay_test::RelayTest {};

// The text in the URL-safe alphabet.
std::string url_safe(std::string text) {
    // The two alphabets differ in these two characters alone, so replacing them is enough. Any '='
    // padding is kept, which means a decoder that refuses the result does so because of the
    // alphabet.
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

// A well-formed challenge reply with a usable relay key.
Json challenge_reply() {
    // Both members are valid by themselves, so a case that changes one of them fails for that
    // reason and no other.
    return {{"challenge", b64(32)},
            {"ecdh_public", fakes::crypto::base64(fakes::crypto::x25519_generate().public_key)}};
}

}  // namespace

TEST_F(LoginTest, BothSidesHoldTheSameKeysAndASignedRequestVerifies) {
    auto session = relay_login(fake.base_url(), "demo", "demo", device);
    ASSERT_TRUE(session) << session.error();
    // The login returns the session to its caller, and the test puts it in place before it sends
    // the signed request.
    set_relay_session(*session);

    auto held = fake.session(session->session_id);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->user_id, "u-demo");
    EXPECT_EQ(session->user_id, "u-demo");
    EXPECT_EQ(session->expires_at, "2099-12-31T23:59:59Z");
    EXPECT_FALSE(session->comfyui_enabled);
    // The two sides use different container types, so the client's key is copied into the fake's
    // type before the comparison.
    EXPECT_EQ(fakes::crypto::Bytes(session->session_key.begin(), session->session_key.end()), held->session_key);
    auto key = current_transport_key();
    ASSERT_TRUE(key);
    // The fake files transport keys by device id. Equality means that both ends derived the same
    // key from their own half of the exchange.
    EXPECT_EQ(fake.transport_key(device.device_id), fakes::crypto::Bytes(key->begin(), key->end()));

    // The challenge request carries the device and the ephemeral key, keys in byte order (the fake
    // refuses any other spelling).
    auto challenge = fake.server().requests_to("POST", kChallengePath);
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_TRUE(challenge[0].body.starts_with(R"({"device_id":")" + device.device_id + R"(","device_public_key":")"));

    auto reply = post_signed_relay_json(context(), "/api/relay/echo", Json{{"hello", "world"}}, "echo");
    ASSERT_TRUE(reply) << reply.error();
    auto calls = fake.calls_to("/api/relay/echo");
    ASSERT_EQ(calls.size(), 1u);
    // The inner object is what the fake got out of the protected request, so finding the value
    // there shows that the body arrived readable and not merely that a reply came back.
    EXPECT_EQ(calls[0].inner["hello"], "world");
    EXPECT_EQ(calls[0].session_id, session->session_id);
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

// The last column splits the handshake in two: every failure on the challenge route leaves no
// transport key, and every failure on the login route leaves one, because the key is stored once
// the challenge reply has been accepted.
TEST_F(LoginTest, ErrorTable) {
    struct Case {
        const char* name;
        std::string_view path;  // the route whose reply is scripted
        Reply reply;
        std::string expected;  // the whole error, or its start when `prefix_only`
        bool prefix_only;
        bool key_stored;
    };
    // A null value removes the member instead of setting it to null, so {"ecdh_public", nullptr}
    // produces a reply without that key.
    auto with = [](Json body, std::initializer_list<std::pair<const char*, Json>> changes) {
        for (auto& [key, value] : changes) {
            if (value.is_null())
                body.erase(key);
            else
                body[key] = value;
        }
        return body;
    };
    const Json good = challenge_reply();
    // 32 bytes encode to 44 characters ending in one '=', so cutting to 43 removes just the
    // padding. Bytes of 0xfb encode as "+/v7" repeated, which guarantees characters that the
    // URL-safe spelling changes. Keys of 31 and 33 bytes decode well and fail on length. For a
    // refused login, a body that is not JSON gives "unknown", while JSON whose "error" is absent
    // or not a string gives the general Chinese text.
    const Case cases[] = {
        {"challenge status 201", kChallengePath, Reply::json(201, good), "challenge failed: status 201 Created", false,
         false},
        {"challenge status 599", kChallengePath, Reply::json(599, good),
         "challenge failed: status 599 <unknown status code>", false, false},
        {"challenge not JSON", kChallengePath, Reply::text(200, "<html>"), "parse challenge: ", true, false},
        {"challenge reply an array", kChallengePath, Reply::json(200, Json::array({good})), "missing challenge", false,
         false},
        {"challenge a number", kChallengePath, Reply::json(200, with(good, {{"challenge", 5}})), "missing challenge",
         false, false},
        {"no ecdh_public", kChallengePath, Reply::json(200, with(good, {{"ecdh_public", nullptr}})),
         "missing ecdh_public from server", false, false},
        {"challenge without padding", kChallengePath, Reply::json(200, with(good, {{"challenge", "AAE"}})),
         "base64 decode challenge: ", true, false},
        {"ecdh_public without padding", kChallengePath,
         Reply::json(200, with(good, {{"ecdh_public", b64(32).substr(0, 43)}})),
         "base64 decode server ecdh public: ", true, false},
        {"ecdh_public URL-safe", kChallengePath,
         Reply::json(200,
                     with(good, {{"ecdh_public", url_safe(fakes::crypto::base64(fakes::crypto::Bytes(32, 0xfb)))}})),
         "base64 decode server ecdh public: ", true, false},
        {"ecdh_public of 31 bytes", kChallengePath, Reply::json(200, with(good, {{"ecdh_public", b64(31)}})),
         "server ecdh public key must be 32 bytes", false, false},
        {"ecdh_public of 33 bytes", kChallengePath, Reply::json(200, with(good, {{"ecdh_public", b64(33)}})),
         "server ecdh public key must be 32 bytes", false, false},
        {"challenge connection closed", kChallengePath, Reply::hang_up(), "challenge request: ", true, false},
        {"login refused with a text", kLoginPath, Reply::json(401, Json{{"error", "账号已冻结"}}), "账号已冻结", false,
         true},
        {"login refused with HTML", kLoginPath, Reply::text(401, "<html>denied</html>", "text/html"), "unknown", false,
         true},
        {"login refused without a text", kLoginPath, Reply::json(403, Json{{"message", "no"}}), "登录失败，请稍后重试",
         false, true},
        {"login error not a text", kLoginPath, Reply::json(500, Json{{"error", 7}}), "登录失败，请稍后重试", false,
         true},
        {"login reply not JSON", kLoginPath, Reply::text(200, "ok"), "parse login response: ", true, true},
        {"no session_id", kLoginPath, Reply::json(200, Json{{"server_random", b64(32)}}), "missing session_id", false,
         true},
        {"no server_random", kLoginPath, Reply::json(200, Json{{"session_id", "s1"}}), "missing server_random", false,
         true},
        {"server_random not base64", kLoginPath, Reply::json(200, Json{{"session_id", "s1"}, {"server_random", "abc"}}),
         "base64 decode server_random: ", true, true},
        {"login connection closed", kLoginPath, Reply::hang_up(), "login request: ", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left in the client; otherwise a transport key stored by
        // one case could be taken for the result of the next.
        fakes::reset_relay_client_state();
        // One route is scripted and the fake answers the other by itself, so the login cases go
        // through a genuine challenge before they fail.
        fake.server().enqueue("POST", std::string(c.path), c.reply);
        auto session = relay_login(fake.base_url(), "demo", "demo", device);
        ASSERT_FALSE(session);
        // Prefix cases end in text from a decoder, a parser or the network layer, which is not
        // pinned here; it is printed if the check fails.
        if (c.prefix_only)
            EXPECT_TRUE(session.error().starts_with(c.expected)) << session.error();
        else
            EXPECT_EQ(session.error(), c.expected);
        EXPECT_EQ(current_transport_key().has_value(), c.key_stored);
    }
}

TEST_F(LoginTest, RefusedPasswordStillLeavesTheHandshakesKeyStored) {
    auto session = relay_login(fake.base_url(), "demo", "wrong", device);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "invalid username or password");
    // The key is agreed in the challenge step, before the password is judged, and a refusal does
    // not undo it. Callers therefore cannot take a stored transport key as proof of a login.
    auto key = current_transport_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(fake.transport_key(device.device_id), fakes::crypto::Bytes(key->begin(), key->end()));
}

TEST_F(LoginTest, EmptyCredentialsAreSentAsTheyAre) {
    auto session = relay_login(fake.base_url(), "", "", device);
    ASSERT_FALSE(session);
    // This is the same text as for a wrong password, so the refusal comes from the relay and not
    // from a check for empty fields in the client.
    EXPECT_EQ(session.error(), "invalid username or password");
}

// The session key of a reply without user_id is derived with "unknown"; the optional members default.
TEST_F(LoginTest, ReplyWithoutOptionalMembers) {
    // Chosen by the test and reused for both rounds, because the expected session key is
    // recomputed from it below.
    const auto server_random = fakes::crypto::random_bytes(32);
    // The null stands for a reply without user_id, and 42 for one of the wrong type. Both must
    // fall back to "unknown" rather than fail the login.
    for (const Json& user_id : {Json(), Json(42)}) {
        SCOPED_TRACE(user_id.dump());
        fakes::reset_relay_client_state();
        Json reply = {{"session_id", "s1"}, {"server_random", fakes::crypto::base64(server_random)}};
        if (!user_id.is_null())
            reply["user_id"] = user_id;
        // This reply bypasses the fake's own login, so the fake holds no session to compare with
        // and the key has to be derived by hand.
        fake.server().enqueue("POST", std::string(kLoginPath), Reply::json(200, reply));
        auto session = relay_login(fake.base_url(), "demo", "demo", device);
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(session->user_id, "unknown");
        EXPECT_EQ(session->expires_at, "");
        EXPECT_FALSE(session->comfyui_enabled);

        // Read the client random out of the login request, as the relay would.
        auto key = current_transport_key();
        // Both rounds log in against the same fake, so the last recorded request is the one that
        // belongs to this round.
        auto request = fake.server().requests_to("POST", kLoginPath).back().json();
        auto sealed = fakes::crypto::unbase64(request["ciphertext"].get<std::string>());
        // The login body is sealed with the transport key, which the client still holds after the
        // handshake; opening it yields the client's random value.
        auto plain = fakes::crypto::aes_gcm_decrypt(fakes::crypto::Bytes(key->begin(), key->end()), *sealed);
        ASSERT_TRUE(plain);
        auto client_random = fakes::crypto::unbase64(Json::parse(*plain)["client_random"].get<std::string>());
        auto material = *client_random;
        // The client's random bytes come first and the server's follow. The order is part of the
        // derivation: swapping them would give another key.
        material.insert(material.end(), server_random.begin(), server_random.end());
        // The user id goes into the derivation together with the joined random values and the
        // label, so both sides must agree on "unknown" or their 32-byte keys would differ.
        auto expected = fakes::crypto::hkdf_sha256(fakes::crypto::view("unknown"), material,
                                                   fakes::crypto::view(kSessionKeyLabel), 32);
        EXPECT_EQ(fakes::crypto::Bytes(session->session_key.begin(), session->session_key.end()), expected);
    }
}

class UrlSafeLoginTest : public relay_test::RelayTest {
  protected:
    // The option is passed at construction, so the challenge of the first login is already in the
    // URL-safe spelling.
    UrlSafeLoginTest() : RelayTest(fakes::FakeRelayOptions{.url_safe_challenges = true}) {}
};

// The fake issues challenges with '-' and '_' and insists that the inner objects echo the text unchanged
// while the signatures and the transport key use the decoded bytes.
TEST_F(UrlSafeLoginTest, UrlSafeChallengesAreAccepted) {
    login();
    auto challenge = fake.server().requests_to("POST", kChallengePath);
    ASSERT_EQ(challenge.size(), 1u);
    auto reply = post_signed_relay_json(context(), "/api/relay/echo", Json::object(), "echo");
    ASSERT_TRUE(reply) << reply.error();
    auto calls = fake.calls_to("/api/relay/echo");
    ASSERT_EQ(calls.size(), 1u);
    std::string text = calls[0].inner["challenge"];
    // Guards the test itself: a challenge without either character reads the same in both
    // alphabets and would prove nothing.
    EXPECT_TRUE(text.find_first_of("-_") != std::string::npos) << text;
}
