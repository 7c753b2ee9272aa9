// The account commands on the unauthenticated device channel through the real command road against the
// fake relay: bodies, the challenge exchange only without a transport key, argument order, reply handling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// Adds two views of the fake relay to the shared fixture: the last decrypted body for a path, and
// the running number of requests.
class AccountTest : public relay_test::RelayAppTest {
  protected:
    // The body the relay decrypted for the path, without the channel's device fields.
    Json body_sent(std::string_view path) {
        auto calls = fake.calls_to(path);
        // Returns a text in place of an object, so a test that sent nothing fails with a readable
        // difference and back() is not called on an empty list.
        if (calls.empty())
            return "nothing sent";
        Json inner = calls.back().inner;
        // Works on a copy, so the recorded call stays whole. Erasing an absent key does nothing,
        // so bodies sent with and without a challenge can be handled alike.
        for (const char* key : {"challenge", "device_signature", "device_id"})
            inner.erase(key);
        return inner;
    }
    // The total grows over the whole test, so checks take the difference from an earlier reading.
    std::size_t posts() const { return fake.server().request_count(); }
};

}  // namespace

TEST_F(AccountTest, BodiesCarryTheArgumentsUnchanged) {
    struct Case {
        std::string command;
        Json args;
        std::string path;
    };
    // Blanks, capitals and empty values must arrive as typed, with no trimming or lowering.
    // Arguments a command doesn't define are dropped: "extra" for register and "code" for
    // reset_password.
    const Case cases[] = {
        {"register",
         {{"username", " Ann "}, {"password", "P w"}, {"email", "A@x.org"}, {"code", ""}, {"extra", 1}},
         "/api/relay/auth/register"},
        {"send_verification", {{"email", " a@x.org"}}, "/api/relay/auth/send-verification"},
        {"reset_password", {{"email", "a@x.org"}, {"code", "ignored"}}, "/api/relay/auth/reset-password"},
        {"bind_email", {{"email", "a@x.org"}, {"code", "123"}}, "/api/relay/auth/bind-email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Read again for each row. Every row costs two requests, so one command's challenge
        // exchange does not spare the next command its own.
        const auto before = posts();
        ASSERT_TRUE(app->invoke(c.command, c.args).ok);
        EXPECT_EQ(posts() - before, 2u);  // no transport key: a challenge exchange first
        Json expected = c.args;
        expected.erase("extra");
        if (c.command == "reset_password")
            expected.erase("code");
        EXPECT_EQ(body_sent(c.path), expected);
        // The brand goes in the query of the command request only; the challenge request has none,
        // as checked after the loop.
        auto request = fake.server().requests_to("POST", c.path).back();
        EXPECT_EQ(request.query, "brand=tarnis");
    }
    EXPECT_TRUE(fake.server().requests_to("POST", "/api/relay/challenge").back().query.empty());

    login();  // the login handshake stores a transport key, which the channel then uses
    // Read after the login, whose own requests would otherwise be counted.
    const auto before = posts();
    ASSERT_TRUE(app->invoke("send_verification", {{"email", "b@x.org"}}).ok);
    EXPECT_EQ(posts() - before, 1u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(body_sent("/api/relay/auth/send-verification"), (Json{{"email", "b@x.org"}}));
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(AccountTest, FirstMissingArgumentIsNamed) {
    // Both password and code are missing, and the message names password. Which one is named
    // depends on the order in which the command takes its arguments, not on the JSON.
    EXPECT_EQ(call("register", {{"username", "u"}, {"email", "e"}}),
              "error: invalid args `password` for command `register`: command register missing required key password");
    EXPECT_EQ(call("bind_email", Json::object()),
              "error: invalid args `email` for command `bind_email`: command bind_email missing required key email");
    // The arguments are checked before anything goes out, so not even a challenge request is made.
    EXPECT_EQ(posts(), 0u);
}

TEST_F(AccountTest, RepliesPassThroughOrFail) {
    const std::string path = "/api/relay/auth/reset-password";
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    // A reply with status 200 passes through even when it says success is false; an error status
    // or a body that is not JSON becomes an error. The expected object has its keys sorted, as the
    // JSON library stores them.
    const Case cases[] = {
        {"failure in the relay's own fields", Reply::json(200, Json{{"success", false}, {"message", "no"}}),
         R"({"message":"no","success":false})"},
        {"null", Reply::json(200, nullptr), "null"},
        {"array", Reply::json(200, Json::array({1, "a"})), R"([1,"a"])"},
        {"error status with JSON", Reply::json(500, Json{{"error", "x"}}), "error: [500] x"},
        {"empty body", Reply::empty(200), "error: parse noauth response: "},
        {"not JSON", Reply::text(200, "<html>"), "error: parse noauth response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is queued for this path, so the challenge request that goes first does not use
        // it up.
        fake.server().enqueue("POST", path, c.reply);
        auto text = call("reset_password", {{"email", "a@x.org"}});
        // An expected text ending in ": " is only a prefix, because the JSON parser's own message
        // follows it.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        else
            EXPECT_EQ(text, c.expected);
    }
}
