// The fake relay refuses what a relay must refuse: every check of a signed envelope, taken one at a time
// from an envelope that passes.
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/json/write.h"
#include "fakes/relay/fake_crypto.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay_fixture.h"

using namespace relay;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

class FakeRelayTest : public relay_test::RelayTest {
  protected:
    // Each test starts logged in, so the client and the fake share a session and a transport key
    // before any envelope is made.
    void SetUp() override { login(); }

    // A verified call's inner object, to derive forged ones from.
    Json valid_inner() {
        // Taking the inner object this way does not spend its nonce: the first row of the forgery
        // table posts the same object and is accepted.
        auto ctx = context();
        auto envelope = send_signed_relay_request(ctx, Json{{"prompt", "p"}});
        EXPECT_TRUE(envelope);
        auto sealed = fakes::crypto::unbase64((*envelope)["ciphertext"].get<std::string>());
        // Opening the ciphertext with the client's transport key gives back the real nonce,
        // challenge and device signature, so a forgery can differ from a good call in a single
        // member.
        return Json::parse(*fakes::crypto::aes_gcm_decrypt(ctx.client.transport_key, *sealed));
    }

    // An envelope around exactly these plaintext bytes, sealed and signed with the session's real keys.
    Json seal(const std::string& plaintext) {
        // The same plaintext bytes are encrypted and signed with the session key, so both outer
        // checks pass whatever the text says. The device signature is part of the plaintext and is
        // not made anew.
        auto ctx = context();
        auto ciphertext = aes_gcm_encrypt_base64(ctx.client.transport_key, as_bytes(plaintext));
        return Json{{"ciphertext", *ciphertext},
                    {"device_id", device.device_id},
                    {"session_signature", hmac_sha256_base64(ctx.session.session_key, as_bytes(plaintext))}};
    }

    // Posts a body as given (not through our writer) and returns the fake's status and error text.
    std::pair<int, std::string> post_raw(const std::string& body) {
        // This context is made for its HTTP client alone; the empty key is fine because the body
        // arrives already sealed.
        auto context = new_relay_client_context(fake.base_url(), {});
        auto sent = context.http_client.send(
            http::Request::post(fake.base_url() + "/api/relay/echo", body, "application/json"));
        EXPECT_TRUE(sent);
        // Parsing without exceptions turns a body that is not JSON into a non-object. That, or an
        // object without an error member, reads as "(accepted)", so the caller has to compare the
        // status too.
        auto reply = Json::parse(sent->text(), nullptr, false);
        return {sent->status, reply.is_object() ? reply.value("error", std::string("(accepted)")) : "(accepted)"};
    }
};

}  // namespace

TEST_F(FakeRelayTest, RefusesEveryForgery) {
    const Json inner = valid_inner();
    // Works on a copy, so the rows do not affect each other. dump() writes the keys in sorted
    // order without white space, which keeps a changed object canonical and leaves the changed
    // member as the fault.
    auto changed = [&](const char* key, Json value) {
        Json copy = inner;
        copy[key] = std::move(value);
        return copy.dump();
    };
    // Json would sort the new key into place, so it is spliced into the text: substr(1) drops the
    // opening brace, and "zz" lands before "challenge".
    std::string unsorted = inner.dump();
    unsorted = R"({"zz":1,)" + unsorted.substr(1);
    const Key32 other_key{};
    struct Case {
        const char* name;
        std::string body;
        std::string reason;
    };
    // Row order matters. The first row spends the nonce and the second replays it. Most later rows
    // carry that spent nonce too, yet expect their own reason, so their checks must come before
    // the replay check. A new row whose check comes later needs a fresh nonce.
    const Case cases[] = {
        {"the valid one, once", seal(inner.dump()).dump(), "(accepted)"},
        {"replayed nonce", seal(inner.dump()).dump(), "nonce replayed"},
        {"nonce not hex", seal(changed("nonce", "ABCDEF0123456789ABCDEF0123456789")).dump(),
         "nonce is not 32 lower-case hex digits"},
        {"timestamp a text", seal(changed("timestamp", "1704067200")).dump(), "timestamp is not an integer"},
        {"timestamp too old", seal(changed("timestamp", 1704067200 - 301)).dump(), "timestamp outside the accepted window"},
        {"request id upper-case", seal(changed("request_id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA")).dump(),
         "request_id is not a lower-case version-4 UUID"},
        {"unknown session", seal(changed("session_id", "sess-unknown")).dump(), "unknown session"},
        {"challenge never issued", seal(changed("challenge", fakes::crypto::base64(fakes::crypto::Bytes(32, 1)))).dump(),
         "challenge was not issued to this device or has expired"},
        {"signature over other bytes",
         seal(changed("device_signature", fakes::crypto::base64(fakes::crypto::Bytes(64, 2)))).dump(), "bad device signature"},
        {"keys out of order", seal(unsorted).dump(), "inner object is not canonical JSON: keys not in ascending byte order: "
                                              "\"zz\" before \"challenge\""},
        {"white space", seal(inner.dump(1)).dump(), "inner object is not canonical JSON: white space at byte 1"},
        {"outer body with white space", seal(inner.dump()).dump(1), "body is not canonical JSON: white space at byte 1"},
        {"session signature under another key",
         [&] {
             // Thirty-two e's are well-formed lower-case hex and not used before, so neither the
             // format check nor the replay check can answer in place of the session signature. The
             // ciphertext stays good, which lets the fake open it.
             Json envelope = seal(changed("nonce", std::string(32, 'e')));
             envelope["session_signature"] = hmac_sha256_base64(other_key, as_bytes(std::string("x")));
             return envelope.dump();
         }(),
         "bad session signature"},
        {"sealed under another key",
         [&] {
             Json envelope = seal(inner.dump());
             // Only the ciphertext is replaced. It cannot be opened, so the spent nonce inside is
             // never reached.
             envelope["ciphertext"] = *aes_gcm_encrypt_base64(other_key, as_bytes(inner.dump()));
             return envelope.dump();
         }(),
         "ciphertext does not open with the device's transport key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, reason] = post_raw(c.body);
        EXPECT_EQ(reason, c.reason);
        // Status and text must agree: 200 for the accepted row and something else for the
        // refusals. This catches a failure without an error text, which post_raw reports as
        // "(accepted)".
        EXPECT_EQ(status == 200, c.reason == "(accepted)") << status;
    }
}

// Pages read the media, the brand and the login cards straight from the relay, from another origin.
TEST(FakeRelayPublicRoutes, ServeMediaBrandAndLoginCardsToPagesOfAnyOrigin) {
    fakes::FakeRelay fake;
    http::Client client;
    // The Origin header is added by hand, as a browser would do for a page from another address. A
    // failed send is reported and gives an empty response, so the checks that follow fail instead
    // of dereferencing nothing.
    auto get = [&](const std::string& path) {
        auto request = http::Request::get(fake.base_url() + path);
        request.headers.add("Origin", "http://127.0.0.1:9");
        auto response = client.send(request);
        EXPECT_TRUE(response) << path;
        return response ? *response : http::Response{};
    };

    auto image = get("/media/image-1.png");
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.headers.get("Content-Type").value_or(""), "image/png");
    // These eight bytes are the PNG signature, so the body is checked as well as its declared
    // type.
    EXPECT_TRUE(image.text().starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(image.headers.get("Access-Control-Allow-Origin").value_or(""), "*");

    auto video = get("/media/t1.mp4");
    EXPECT_EQ(video.headers.get("Content-Type").value_or(""), "video/mp4");
    // An MP4 file opens with a box: four bytes of size, then its four-letter type, hence the
    // offset of 4.
    EXPECT_EQ(video.text().substr(4, 4), "ftyp");

    EXPECT_EQ(Json::parse(get("/api/relay/public/brand?brand=x").text())["name"], "塔思");
    auto cards = Json::parse(get("/api/relay/public/login-cards").text());
    ASSERT_EQ(cards["cards"].size(), 1u);
    // The card's image URL is absolute and names the image fetched above, so a page can load it as
    // it stands.
    EXPECT_EQ(cards["cards"][0]["image_url"], fake.base_url() + "/media/image-1.png");
    EXPECT_EQ(get("/media/other.png").status, 404);

    // A page's script request with a token is preflighted.
    http::Request preflight;
    // A browser sends this OPTIONS request by itself before a cross-origin call with an
    // Authorization header, and holds back the real call unless the reply allows the origin and
    // the headers. Header names ignore case, so the lower-case request may be answered in another
    // spelling.
    preflight.method = "OPTIONS";
    preflight.url = fake.base_url() + "/api/relay/script/api/tasks";
    preflight.headers.add("Origin", "http://127.0.0.1:9");
    preflight.headers.add("Access-Control-Request-Headers", "authorization, content-type");
    auto allowed = client.send(preflight);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    EXPECT_EQ(allowed->headers.get("Access-Control-Allow-Headers").value_or(""), "Authorization, Content-Type");
    EXPECT_EQ(allowed->headers.get("Access-Control-Allow-Origin").value_or(""), "*");
}
