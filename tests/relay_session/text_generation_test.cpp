// Text generation and usage logs through the real command road against the fake relay: the payloads
// sent, where the text is read from, the one "ai-text-chunk" event, and the login and argument texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "relay/session.h"
#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// Both generate_text and generate_text_stream post to this route, so a reply queued here serves
// whichever of the two is called next.
constexpr std::string_view kTextPath = "/api/relay/generate/text";

class TextGenerationTest : public relay_test::RelayAppTest {
  protected:
    // Returns the payloads in the order they were emitted. The backend's list keeps growing during
    // a test, so a caller that runs several commands must compare counts before and after.
    std::vector<std::string> chunk_events() {
        std::vector<std::string> out;
        for (const auto& event : app->backend().events()) {
            if (event.name == "ai-text-chunk")
                out.push_back(event.payload_json);
        }
        return out;
    }
};

}  // namespace

// Checks how the model name is divided, then which request fields are carried over and in what
// number format.
TEST_F(TextGenerationTest, PayloadSplitsTheModelAtItsLastSlash) {
    login();
    struct Case {
        std::string model;
        std::string provider;
        std::string sent_model;
    };
    // Everything before the last slash is the provider: "alpha/beta/1" gives "alpha/beta" and "1".
    // The default provider applies only when there is no slash, so "/x" keeps an empty provider,
    // and "a/" keeps an empty model.
    const Case cases[] = {
        {"alpha/beta-1", "alpha", "beta-1"},
        {"beta-1", "tarnis", "beta-1"},
        {"alpha/beta/1", "alpha/beta", "1"},
        {"/x", "", "x"},
        {"a/", "a", ""},
        {"", "tarnis", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // With no reply queued, the fake's answer carries the prompt back, so "hi" here and "p"
        // further down show that the request made the full trip.
        EXPECT_EQ(call("generate_text", {{"request", {{"prompt", "hi"}, {"model", c.model}}}}), R"("hi")");
        // Absent optional fields are sent as null instead of being left out, so all ten keys must
        // be present.
        EXPECT_EQ(sent(kTextPath), (Json{{"action", "generate_text"},
                                         {"extra_params", nullptr},
                                         {"max_tokens", nullptr},
                                         {"messages", nullptr},
                                         {"model", c.sent_model},
                                         {"prompt", "hi"},
                                         {"provider", c.provider},
                                         {"system_prompt", nullptr},
                                         {"temperature", nullptr},
                                         {"top_p", nullptr}}));
    }
    // Request fields are read in snake_case, so systemPrompt is ignored and system_prompt still
    // goes out as null.
    Json full = {{"prompt", "p"},
                 {"model", "m"},
                 {"systemPrompt", "ignored"},
                 {"temperature", 1},
                 {"max_tokens", 5},
                 {"messages", {{{"role", "user"}}}},
                 {"top_p", 0.25},
                 {"extra_params", {{"seed", 1}}}};
    ASSERT_EQ(call("generate_text_stream", {{"jobId", "j"}, {"request", full}}), R"("p")");
    // The raw text is needed here because parsed JSON treats 1 and 1.0 as equal. Only the text
    // shows that the integer temperature was written as a floating-point number.
    const std::string plaintext = fake.calls_to(kTextPath).back().plaintext;
    EXPECT_NE(plaintext.find(R"("temperature":1.0)"), std::string::npos) << plaintext;
    EXPECT_EQ(sent(kTextPath)["system_prompt"], nullptr);
    EXPECT_EQ(sent(kTextPath)["messages"], Json::array({{{"role", "user"}}}));
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

// Covers the command that waits for the whole reply and takes one string out of it.
TEST_F(TextGenerationTest, WholeReplyTextPrecedence) {
    login();
    const Json request = {{"request", {{"prompt", "p"}, {"model", "m"}}}};
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    // A string under text wins even when empty, so {"text":"","content":"c"} gives "". A text that
    // is not a string is passed over: with text 5 and result "r" the answer is "r". When nothing
    // fits, the error quotes the reply with its keys sorted, which puts data before status. The
    // array ["text"] holds that word as an element and not as a key, so it fails as well.
    const Case cases[] = {
        {"content when no text", Reply::json(200, Json{{"content", "c"}}), R"("c")"},
        {"result after a non-string text", Reply::json(200, Json{{"text", 5}, {"result", "r"}}), R"("r")"},
        {"empty text", Reply::json(200, Json{{"text", ""}, {"content", "c"}}), R"("")"},
        {"none of the keys", Reply::json(200, Json{{"status", 1}, {"data", {{"b", 2}, {"a", 1}}}}),
         R"(error: missing text in response: {"data":{"a":1,"b":2},"status":1})"},
        {"array reply", Reply::json(200, Json::array({"text"})), R"(error: missing text in response: ["text"])"},
        {"empty body", Reply::empty(200), "error: parse generate_text response: "},
        {"relay error", Reply::json(502, Json{{"error", "down"}}), "error: [502] down"},
        {"no reply", Reply::hang_up(), "error: generate_text request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().enqueue("POST", std::string(kTextPath), c.reply);
        auto text = call("generate_text", request);
        // An expected text ending in ": " is only a prefix, since what follows is the wording of
        // the parser or the transport.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        else
            EXPECT_EQ(text, c.expected);
    }
}

// Although the command is named a stream, its text comes as one event that holds the same string
// as the final result. A failed call emits nothing.
TEST_F(TextGenerationTest, StreamEmitsOneChunkBeforeResolving) {
    login();
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the result; an error text when it starts with "error: "
    };
    // Only a body that is one JSON object with a text member is unpacked; any other body is
    // returned unchanged. So {"content": "c"} keeps its space and is not searched for content as
    // the whole-reply command would do, and a stray " x" after the object makes the entire body
    // the result. An empty body succeeds here with an empty chunk. The byte E9 under iso-8859-1
    // comes back as é in UTF-8.
    const Case cases[] = {
        {"object with text", Reply::json(200, Json{{"text", "好"}, {"content", "c"}}), "好"},
        {"object without text", Reply::text(200, R"({"content": "c"})", "application/json"), R"({"content": "c"})"},
        {"event-stream lines", Reply::text(200, "data: a\n\ndata: b\n\n", "text/event-stream"),
         "data: a\n\ndata: b\n\n"},
        {"text after the value", Reply::text(200, R"({"text":"t"} x)"), R"({"text":"t"} x)"},
        {"white space around", Reply::text(200, " {\"text\":\"t\"}\n"), "t"},
        {"empty body", Reply::empty(200), ""},
        {"charset of the reply", Reply::text(200, "caf\xE9", "text/plain; charset=iso-8859-1"), "café"},
        {"relay error", Reply::json(401, Json{{"error", "expired"}}), "error: [401] expired"},
        {"body cut short", Reply::truncated(200, "{\"te", 100), "error: read stream: "},
        {"no reply", Reply::hang_up(), "error: generate_text_stream request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().enqueue("POST", std::string(kTextPath), c.reply);
        // Events of earlier rows are still in the list, so each row is judged by growth: one more
        // on success, none on failure.
        const auto events_before = chunk_events().size();
        auto reply =
            app->invoke("generate_text_stream", {{"jobId", "j1"}, {"request", {{"prompt", "p"}, {"model", "m"}}}});
        // Results and errors are both JSON strings, so one parse serves both branches.
        auto value = Json::parse(reply.json).get<std::string>();
        if (c.expected.starts_with("error: ")) {
            EXPECT_FALSE(reply.ok);
            // The prefix is put back by hand, because invoke reports failure through ok and
            // returns the bare text.
            EXPECT_TRUE(("error: " + value).starts_with(c.expected)) << value;
            EXPECT_EQ(chunk_events().size(), events_before);
        } else {
            EXPECT_TRUE(reply.ok);
            EXPECT_EQ(value, c.expected);
            auto events = chunk_events();
            ASSERT_EQ(events.size(), events_before + 1);
            // The expected event is joined as text so that job_id must come before chunk;
            // comparing parsed objects would not notice the order. The dump escapes line breaks
            // and quotes in the chunk.
            EXPECT_EQ(events.back(), R"({"job_id":"j1","chunk":)" + Json(c.expected).dump() + "}");
        }
    }
    // Looks at the last request only, which is the row where the relay hung up; the header was
    // received even though no reply followed.
    EXPECT_EQ(fake.server().requests_to("POST", kTextPath).back().header("Accept"), "text/event-stream");
}

// The two commands have different login texts. Well-formed requests reach them first, and then
// malformed ones show that argument errors come before the login check.
TEST_F(TextGenerationTest, LoginTextsAndArgumentsFirst) {
    const Json request = {{"prompt", "p"}, {"model", "m"}};
    EXPECT_EQ(call("generate_text", {{"request", request}}),
              "error: 请先登录账号以使用文本生成。Text generation requires login.");
    EXPECT_EQ(call("generate_text_stream", {{"jobId", "j"}, {"request", request}}),
              "error: Please login first to use text generation.");
    // 4294967296 is 2^32, one more than a u32 can hold. It is an integer, so the text says invalid
    // value and not invalid type.
    EXPECT_EQ(call("generate_text", {{"request", {{"prompt", "p"}, {"model", "m"}, {"max_tokens", 4294967296u}}}}),
              "error: invalid args `request` for command `generate_text`: invalid value: integer `4294967296`, "
              "expected u32");
    EXPECT_EQ(call("generate_text_stream", {{"request", request}}),
              "error: invalid args `jobId` for command `generate_text_stream`: command generate_text_stream missing "
              "required key jobId");
    relay::RelaySession session;
    session.session_id = "s1";
    relay::set_relay_session(session);  // a session, but no transport key: no context
    EXPECT_EQ(call("generate_text", {{"request", request}}), "error: relay server not available");
    EXPECT_EQ(fake.server().request_count(), 0u);
    // The failed stream calls above must not have emitted a chunk either.
    EXPECT_TRUE(chunk_events().empty());
}

// Both log commands read the same parameters and differ in route; they are checked before and
// after login.
TEST_F(TextGenerationTest, UsageLogsSendOnlyPresentFields) {
    EXPECT_EQ(call("get_user_logs", {{"params", Json::object()}}), "error: not logged in");
    // Still not logged in, but the wrong type of page_size is what gets reported, so parameters
    // are read first.
    EXPECT_EQ(call("search_user_logs", {{"params", {{"page_size", "3"}}}}),
              "error: invalid args `params` for command `search_user_logs`: invalid type: string \"3\", expected u32");
    EXPECT_EQ(fake.server().request_count(), 0u);

    login();
    // The null status and the camelCase pageSize must both vanish, while the empty model_name
    // stays, because an empty string counts as present.
    const Json params = {{"p", 2}, {"page_size", 20}, {"model_name", ""}, {"status", nullptr}, {"pageSize", 3}};
    const Json expected = {{"p", 2}, {"page_size", 20}, {"model_name", ""}};
    for (const char* command : {"get_user_logs", "search_user_logs"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(app->invoke(command, {{"params", params}}).ok);
    }
    EXPECT_EQ(sent("/api/relay/usage/logs"), expected);
    EXPECT_EQ(sent("/api/relay/usage/logs/search"), expected);
    ASSERT_TRUE(app->invoke("get_user_logs", {{"params", Json::object()}}).ok);
    EXPECT_EQ(sent("/api/relay/usage/logs"), Json::object());

    const std::string path = "/api/relay/usage/logs";
    // A null reply is valid JSON and is handed on as "null". The empty body further down is not
    // JSON at all and ends in the parse error.
    fake.server().enqueue("POST", path, Reply::json(200, nullptr));
    EXPECT_EQ(call("get_user_logs", {{"params", Json::object()}}), "null");
    fake.server().enqueue("POST", path, Reply::json(404, Json{{"error", "gone"}}));
    EXPECT_EQ(call("get_user_logs", {{"params", Json::object()}}), "error: [404] gone");
    fake.server().enqueue("POST", path, Reply::empty(200));
    EXPECT_TRUE(
        call("get_user_logs", {{"params", Json::object()}}).starts_with("error: parse get_user_logs response: "));
}
