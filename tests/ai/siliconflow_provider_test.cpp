// The SiliconFlow provider against the fake: whole replies, streams over a socket, the key lease.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ai/providers/siliconflow/provider.h"
#include "ai_fixture.h"
#include "fakes/siliconflow/fake_siliconflow.h"

namespace {

using ai::AiError;
using ai::AiErrorKind;
using test_support::Reply;
using Strings = std::vector<std::string>;

// Each test gets a fresh fake and a fresh line store. The provider's printer holds a pointer to
// that store, so a provider must not print after the fixture is gone.
class SiliconFlow : public ::testing::Test {
  protected:
    // Passing nullopt leaves the key unset, which is a different state from storing an empty key.
    // The Ark address and the clock are left blank because these tests use neither.
    std::shared_ptr<ai::SiliconFlowProvider> provider_with_key(std::optional<std::string> key = "sf-key") {
        auto provider = ai::new_siliconflow_provider(ai_test::settings_for("", fake.base_url(), nullptr, &printed));
        if (key)
            (void)provider->set_api_key(*key);
        return provider;
    }

    fakes::FakeSiliconFlow fake;
    ai_test::PrintedLines printed;
};

// Nothing is scripted on the fake here, and it answers with the prompt. The body is compared as
// exact text, so the order of the fields and the nulls for unset sampling values are part of what
// is fixed.
TEST_F(SiliconFlow, GenerateSendsTheBodyAndAnswersTheFirstChoice) {
    auto provider = provider_with_key();
    auto reply = provider->generate({.model = "siliconflow/Qwen/Q", .prompt = "你好"});
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, (ai::ProviderResponse{"你好", std::nullopt}));
    auto request = fake.server().requests().at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer sf-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"model":"Qwen/Q","messages":[{"role":"user","content":"你好"}],"temperature":null,)"
                            R"("max_tokens":null,"top_p":null,"stream":false})");
    const Strings lines = printed.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[SiliconFlow] generate called, model: siliconflow/Qwen/Q");
    EXPECT_EQ(lines[1], "[SiliconFlow] Request URL: " + fake.base_url() + "/v1/chat/completions");
    EXPECT_TRUE(lines[2].starts_with("[SiliconFlow] Request body: {\n  \"model\": \"Qwen/Q\",")) << lines[2];
    // The count is in UTF-8 bytes: the two characters of "你好" take three bytes each, which gives
    // 6.
    EXPECT_EQ(lines[3], "[SiliconFlow] Generation completed, 6 chars");
}

// An unset key ends the call before anything is sent, so the null callback is never used. An empty
// key counts as set, and the request goes out with nothing after "Bearer".
TEST_F(SiliconFlow, NoKeyMeansNoRequestAndAnEmptyKeyIsSent) {
    auto provider = provider_with_key(std::nullopt);
    EXPECT_EQ(provider->generate({.prompt = "x"}).error(), AiError::invalid_request("API key not set"));
    EXPECT_EQ(provider->generate_stream({.prompt = "x"}, nullptr).error(), AiError::invalid_request("API key not set"));
    EXPECT_EQ(fake.server().request_count(), 0u);
    EXPECT_EQ(printed.lines().back(), "[SiliconFlow] ERROR: API key not set");

    (void)provider->set_api_key("");
    ASSERT_TRUE(provider->generate({.prompt = "x"}));
    // The server trims the blank at the end of the header line.
    EXPECT_EQ(fake.server().requests().at(0).header("Authorization"), "Bearer");
}

// Each case queues one reply and makes one call. A filled error wins over usable choices, while a
// null error is ignored. When the choices are absent, parsing fails first and the text "quota" is
// not reported.
TEST_F(SiliconFlow, ReplyTable) {
    auto provider = provider_with_key();
    struct Case {
        const char* name;
        Reply reply;
        ai::AiResult<std::string> expected;
    };
    // The columns in the parse errors count from 1 and point at the last character read. The body
    // without choices is 29 characters long and fails at its end; in the null case the word null
    // ends at character 38.
    const Case cases[] = {
        {"two choices: the first",
         Reply::text(200, R"({"choices":[{"message":{"content":"a"}},{"message":{"content":"b"}}]})"), "a"},
        {"empty content", Reply::text(200, R"({"choices":[{"message":{"content":""}}]})"), ""},
        {"error beside choices",
         Reply::text(200, R"({"choices":[{"message":{"content":"a"}}],"error":{"message":"quota"}})"),
         std::unexpected(AiError::provider("quota"))},
        {"no choices", Reply::text(200, R"({"choices":[],"error":null})"),
         std::unexpected(AiError::provider("No choices in response"))},
        {"error without choices", Reply::text(200, R"({"error":{"message":"quota"}})"),
         std::unexpected(AiError::provider("Failed to parse response: missing field `choices` at line 1 column 29"))},
        {"null content", Reply::text(200, R"({"choices":[{"message":{"content":null}}]})"),
         std::unexpected(
             AiError::provider("Failed to parse response: invalid type: null, expected a string at line 1 column 38"))},
        {"401", Reply::text(401, R"({"message":"Invalid token"})"),
         std::unexpected(AiError::provider(R"(API error 401 Unauthorized: {"message":"Invalid token"})"))},
        {"unknown status", Reply::text(599, "odd"),
         std::unexpected(AiError::provider("API error 599 <unknown status code>: odd"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().enqueue("POST", "/v1/chat/completions", c.reply);
        auto reply = provider->generate({.prompt = "x"});
        // The expected value also picks the branch, so a case that should fail cannot pass by
        // returning content.
        if (c.expected) {
            ASSERT_TRUE(reply) << reply.error().message();
            EXPECT_EQ(reply->content, *c.expected);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.expected.error());
        }
    }
}

// The fake cuts the prompt into words and each piece keeps its blank, so the pieces join to the
// full text: 4 + 4 + 5 gives the 13 in the last printed line.
TEST_F(SiliconFlow, StreamOverASocketAndOneThatBreaksOff) {
    auto provider = provider_with_key();
    Strings chunks;
    auto collect = [&](std::string piece) { chunks.push_back(std::move(piece)); };
    auto whole = provider->generate_stream({.prompt = "one two three"}, collect);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, "one two three");
    EXPECT_EQ(chunks, (Strings{"one ", "two ", "three"}));
    EXPECT_EQ(fake.request_bodies().at(0)["stream"], true);
    EXPECT_EQ(printed.lines().back(), "[SiliconFlow] Streaming completed, 13 chars");

    chunks.clear();
    // The second piece stops in the middle of a data line and the connection then breaks. The
    // unfinished line is not handed over, but "A" has already reached the callback and cannot be
    // taken back, so a caller may hold partial content when the error arrives.
    fake.script_stream({.pieces = {fakes::stream_data_line("A"), "data: {\"cho"}, .break_off = true});
    auto broken = provider->generate_stream({.prompt = "x"}, collect);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, AiErrorKind::Network);
    EXPECT_EQ(chunks, Strings{"A"});
}

// Written as it stands, this key would end its header line and begin another one. Both ways of
// calling fail instead, and the request count shows that nothing was received.
TEST_F(SiliconFlow, AKeyWithALineFeedNeverReachesTheFake) {
    auto provider = provider_with_key("k\r\nX-Injected: 1");
    auto reply = provider->generate({.prompt = "x"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, AiErrorKind::Network);
    EXPECT_FALSE(provider->generate_stream({.prompt = "x"}, nullptr));
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// A call holds the key for as long as it runs. A change waits for such calls to end, and a call
// that arrives after the change waits behind it, so a steady flow of calls cannot keep a new key
// out.
TEST_F(SiliconFlow, AKeyChangeWaitsForCallsUnderWayAndLaterCallsUseTheNewKey) {
    auto provider = provider_with_key("old");
    test_support::Gate gate;
    // The held reply keeps the first call open until the gate is opened, which makes the overlap
    // certain.
    fake.server().enqueue("POST", "/v1/chat/completions",
                          Reply::text(200, R"({"choices":[{"message":{"content":"first"}}]})").held(gate));
    auto first = std::async(std::launch::async, [&] { return provider->generate({.prompt = "1"}); });
    // Once the request has arrived, the first call has surely taken the old key, so the change
    // cannot overtake it.
    ASSERT_TRUE(fake.server().wait_for_requests(1));

    auto change = std::async(std::launch::async, [&] { return provider->set_api_key("new"); });
    // Give the key change time to queue behind the call under way before the next call arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A wait of zero only asks for the state: timeout means the change is still blocked.
    EXPECT_EQ(change.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    auto second = std::async(std::launch::async, [&] { return provider->generate({.prompt = "2"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fake.server().request_count(), 1u) << "the later call waits behind the key change";

    // Opening the gate lets the three finish in turn: the first call, the key change, then the
    // second call.
    gate.open();
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(change.get());
    ASSERT_TRUE(second.get());
    // The headers prove the order, as the held call went out with the old key and the waiting one
    // with the new.
    auto requests = fake.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer new");
}

}  // namespace
