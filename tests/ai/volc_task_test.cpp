// The Ark provider against the fake Ark: submission, polling and whole generations on a manual clock.
#include <gtest/gtest.h>

#include "ai/providers/volc/provider.h"
#include "ai_fixture.h"
#include "fakes/ark/fake_ark.h"
#include "support/log_capture.h"

namespace {

using ai::AiError;
using ai::AiErrorKind;
using ai::ProviderResponse;
using ai::TaskPollResult;
using Json = nlohmann::json;
using test_support::Reply;

// Runs the provider's submit_task and poll_task one at a time, then generate, which joins them
// with waits in between. Replies come from the fake's own task handling, from replies queued for a
// route, from scripted polls or from a handler. The manual clock records the waits, so the timing
// tests check exact durations without real delay. The log capture lasts for a whole test and
// collects the messages of all its calls.
class VolcTask : public ::testing::Test {
  protected:
    // No value means that no key is ever set, while "" sets an empty key; the two fail in
    // different ways.
    std::shared_ptr<ai::VolcProvider> provider_with_key(std::optional<std::string> key = "ark-key") {
        auto provider = ai::new_volc_provider(ai_test::settings_for(ark.base_url(), "", &clock, nullptr));
        if (key)
            (void)provider->set_api_key(*key);
        return provider;
    }
    // The id is put in unescaped, so this fits plain ids only; the test of path escaping spells
    // its path out.
    std::string task_path(std::string_view id) { return "/contents/generations/tasks/" + std::string(id); }

    fakes::FakeArk ark;
    test_support::ManualClock clock;
    test_support::LogCapture logs;
};

TEST_F(VolcTask, SubmissionSendsTheBodyWithTheKeyAndLogsOnlyItsLength) {
    auto provider = provider_with_key("secret-key");
    auto task = provider->submit_task({.model = "volc/m", .prompt = "p"});
    ASSERT_TRUE(task) << task.error().message();
    EXPECT_EQ(task->task_id, "task-1");
    EXPECT_FALSE(task->metadata);
    auto requests = ark.server().requests_to("POST", "/contents/generations/tasks");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The "volc/" prefix is gone from the model, and the absent duration is not sent.
    EXPECT_EQ(requests[0].body, R"({"model":"m","content":[{"type":"text","text":"p"}],"resolution":"","ratio":""})");
    // "secret-key" has 10 characters.
    EXPECT_TRUE(logs.contains("[Volc] Using API key length: 10 chars"));
    EXPECT_TRUE(logs.contains("[Volc] ✅ Task created successfully, task_id = task-1"));
    for (const auto& event : logs.events()) {
        EXPECT_EQ(event.message.find("secret"), std::string::npos) << event.message;
        // Catches a log that shows just the first character of the key, which the search for
        // "secret" would miss.
        EXPECT_EQ(event.message.find("Some('s')"), std::string::npos) << event.message;
    }
}

TEST_F(VolcTask, NoKeyMeansNoRequest) {
    auto provider = provider_with_key(std::nullopt);
    // Submitting, polling and generating must give this same error before anything is sent.
    const AiError missing = AiError::invalid_request("Missing API key for volc");
    EXPECT_EQ(provider->submit_task({.model = "m"}).error(), missing);
    EXPECT_EQ(provider->poll_task("task-1", std::nullopt).error(), missing);
    EXPECT_EQ(provider->generate({.model = "m"}).error(), missing);
    EXPECT_EQ(ark.server().request_count(), 0u);
    EXPECT_TRUE(logs.contains("[Volc] ERROR: API key not set"));
    EXPECT_TRUE(clock.sleeps().empty()) << "a failed submission is not followed by a wait";
}

TEST_F(VolcTask, AnEmptyKeyIsAKeyAndAKeyWithALineFeedNeverReachesTheFake) {
    auto provider = provider_with_key("");
    auto sent = provider->submit_task({.model = "m"});
    ASSERT_FALSE(sent);
    // The text joins the status and the raw reply body; message() adds the "Provider error: " in
    // front, which the text member used below does not have.
    EXPECT_EQ(sent.error().message(),
              "Provider error: API request failed: 401 - "
              R"({"error":{"code":"AuthenticationError","message":"the API key is missing"}})");
    // The server trims the blank at the end of the header line.
    EXPECT_EQ(ark.server().requests()[0].header("Authorization"), "Bearer");

    (void)provider->set_api_key("key\nX-Injected: 1");
    // A line feed in the key would end the header line and start another one, so the request has
    // to fail on this side.
    auto submitted = provider->submit_task({.model = "m"});
    ASSERT_FALSE(submitted);
    // Only the start is compared. It tells a failed submission from a failed poll, which begins
    // "Poll request failed: ".
    EXPECT_TRUE(submitted.error().text.starts_with("Request failed: ")) << submitted.error().text;
    auto polled = provider->poll_task("task-1", std::nullopt);
    ASSERT_FALSE(polled);
    EXPECT_TRUE(polled.error().text.starts_with("Poll request failed: ")) << polled.error().text;
    EXPECT_EQ(ark.server().request_count(), 1u) << "only the empty-key request went out";
}

TEST_F(VolcTask, SubmissionFailures) {
    auto provider = provider_with_key();
    struct Case {
        const char* name;
        Reply reply;
        std::string text;
    };
    // Columns count within the reply: {"task":"x"} closes at character 12, and in {"id":5} the 5
    // is character 7. When an error body breaks off early, the part received is left out, so the
    // text ends after the dash.
    const Case cases[] = {
        {"no id", Reply::json(200, Json{{"task", "x"}}),
         "Failed to parse response: missing field `id` at line 1 column 12"},
        {"id a number", Reply::json(200, Json{{"id", 5}}),
         "Failed to parse response: invalid type: integer `5`, expected a string at line 1 column 7"},
        {"error status", Reply::text(500, "busy"), "API request failed: 500 - busy"},
        {"error body cut off", Reply::truncated(500, "bu", 100), "API request failed: 500 - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One reply is queued per case, to be used by the submission that follows.
        ark.server().enqueue("POST", "/contents/generations/tasks", c.reply);
        EXPECT_EQ(provider->submit_task({.model = "m"}).error(), AiError::provider(c.text));
    }
}

TEST_F(VolcTask, PollStatusTable) {
    auto provider = provider_with_key();
    ASSERT_TRUE(provider->submit_task({.model = "m"}));
    struct Case {
        const char* name;
        Json members;
        TaskPollResult expected;
    };
    // Statuses match by exact case, and one that is not known counts as pending instead of ending
    // the task. An empty failure message is kept as it is; "Unknown error" stands in only when the
    // error member is absent. The extra usage member does no harm.
    const Case cases[] = {
        {"queued", {{"status", "queued"}}, TaskPollResult::pending()},
        {"running", {{"status", "running"}}, TaskPollResult::pending()},
        {"capitals", {{"status", "QUEUED"}}, TaskPollResult::pending()},
        {"unlisted", {{"status", "processing"}}, TaskPollResult::pending()},
        {"empty", {{"status", ""}}, TaskPollResult::pending()},
        {"succeeded with both addresses",
         {{"status", "succeeded"}, {"content", {{"video_url", "v"}, {"last_frame_url", "f"}}}},
         TaskPollResult::succeeded({"v", "f"})},
        {"succeeded with a video only",
         {{"status", "succeeded"}, {"content", {{"video_url", "v"}}}},
         TaskPollResult::succeeded({"v", std::nullopt})},
        {"failed with an error",
         {{"status", "failed"}, {"error", {{"code", "E"}, {"message", "bad prompt"}}}},
         TaskPollResult::failed("bad prompt")},
        {"failed with an empty message",
         {{"status", "failed"}, {"error", {{"code", "E"}, {"message", ""}}}},
         TaskPollResult::failed("")},
        {"failed without an error", {{"status", "failed"}}, TaskPollResult::failed("Unknown error")},
        {"cancelled", {{"status", "cancelled"}}, TaskPollResult::failed("Task cancelled")},
        {"expired", {{"status", "expired"}, {"usage", {{"tokens", 3}}}}, TaskPollResult::failed("Task expired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Polling refuses a reply without id or model, so the members common to the cases are put
        // in here.
        Json reply = {{"id", "task-1"}, {"model", "m"}};
        reply.update(c.members);
        ark.server().enqueue("GET", task_path("task-1"), Reply::json(200, reply));
        // The metadata handed in has no effect on the expected results.
        auto polled = provider->poll_task("task-1", Json{{"any", "metadata"}});
        ASSERT_TRUE(polled) << polled.error().message();
        EXPECT_EQ(*polled, c.expected);
    }
    // Read after the loop, as the capture holds the messages of all cases. "QUEUED" is pending
    // like "queued", but is also logged as unknown.
    EXPECT_TRUE(logs.contains("[Volc] Unknown task state: QUEUED"));
    EXPECT_TRUE(logs.contains("[Volc] ✅ Task task-1 succeeded, video_url = v, last_frame_url = None"));
    EXPECT_TRUE(logs.contains("[Volc] ✅ Task task-1 succeeded, video_url = v, last_frame_url = Some(\"f\")"));
    EXPECT_TRUE(logs.contains("[Volc] ⏱️ Task task-1 cancelled"));
}

TEST_F(VolcTask, PollReadsRepliesStrictly) {
    auto provider = provider_with_key();
    struct Case {
        const char* name;
        Reply reply;
        std::string text;
    };
    // Raw text is used because a Json object cannot hold the same key twice. The duplicate is
    // reported where the second "status" key ends, at 22 + 18 + 8 = 48. A numeric code is refused
    // even though the task is still running. A null content passes the parser and fails afterwards
    // with a message of its own.
    const Case cases[] = {
        {"status twice", Reply::text(200, R"({"id":"t","model":"m","status":"queued","status":"running"})"),
         "Failed to parse poll response: duplicate field `status` at line 1 column 48"},
        {"no id", Reply::text(200, R"({"model":"m","status":"queued"})"),
         "Failed to parse poll response: missing field `id` at line 1 column 31"},
        {"no model", Reply::text(200, R"({"id":"t","status":"queued"})"),
         "Failed to parse poll response: missing field `model` at line 1 column 28"},
        {"code a number",
         Reply::text(200, R"({"id":"t","model":"m","status":"running","error":{"code":5,"message":"x"}})"),
         "Failed to parse poll response: invalid type: integer `5`, expected a string at line 1 column 58"},
        {"content without video_url",
         Reply::text(200, R"({"id":"t","model":"m","status":"succeeded","content":{"last_frame_url":"f"}})"),
         "Failed to parse poll response: missing field `video_url` at line 1 column 75"},
        {"succeeded without content", Reply::text(200, R"({"id":"t","model":"m","status":"succeeded","content":null})"),
         "No content in successful response"},
        {"not found", Reply::text(404, "not found"), "Poll request failed: 404 - not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ark.server().enqueue("GET", task_path("t"), c.reply);
        EXPECT_EQ(provider->poll_task("t", std::nullopt).error(), AiError::provider(c.text));
    }
}

TEST_F(VolcTask, TaskIdGoesIntoThePathAsOneSegment) {
    auto provider = provider_with_key();
    // The slashes, question mark and equals sign are escaped and the dots stay. Unescaped,
    // "a/../b?x=1" would change the path and begin a query.
    ark.server().enqueue("GET", "/contents/generations/tasks/a%2F..%2Fb%3Fx%3D1",
                         Reply::json(200, Json{{"id", "x"}, {"model", "m"}, {"status", "queued"}}));
    auto polled = provider->poll_task("a/../b?x=1", std::nullopt);
    ASSERT_TRUE(polled) << polled.error().message();
    EXPECT_EQ(ark.server().requests().back().target, "/contents/generations/tasks/a%2F..%2Fb%3Fx%3D1");
}

TEST_F(VolcTask, GenerateWaitsBeforeEveryPollUntilTheTaskSucceeds) {
    auto provider = provider_with_key();
    auto result = provider->generate({.model = "volc/m"});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, (ProviderResponse{ark.video_url("task-1"), std::nullopt}));
    // The fake's own task succeeds at the third poll.
    EXPECT_EQ(ark.polled_ids(), (std::vector<std::string>{"task-1", "task-1", "task-1"}));
    using std::chrono::seconds;
    // Three waits for three polls: the first wait comes before the first poll, and none follows
    // the success.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{seconds(3), seconds(3), seconds(3)}));
}

TEST_F(VolcTask, GenerateEndsAtTheFirstPollErrorOrFailedTask) {
    auto provider = provider_with_key();
    ark.server().enqueue("GET", task_path("task-1"),
                         Reply::json(200, Json{{"id", "task-1"}, {"model", "m"}, {"status", "running"}}));
    // The second poll's reply breaks off partway. generate passes the error on and does not try
    // again.
    ark.server().enqueue("GET", task_path("task-1"), Reply::truncated(200, "{", 100));
    auto broken = provider->generate({.model = "m"});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, AiErrorKind::Provider);
    EXPECT_TRUE(broken.error().text.starts_with("Poll request failed: ")) << broken.error().text;
    // One wait before the good poll and one before the broken one.
    EXPECT_EQ(clock.sleeps().size(), 2u) << "no poll after the failed one";

    ark.script_polls({{{"status", "cancelled"}}});
    // A task that ends badly is a task_failed error, unlike the Provider kind given for a broken
    // poll.
    EXPECT_EQ(provider->generate({.model = "m"}).error(), AiError::task_failed("Task cancelled"));
}

TEST_F(VolcTask, GenerateGivesUpAfterItsLimit) {
    auto settings = ai_test::settings_for(ark.base_url(), "", &clock, nullptr);
    // Set before the provider is created from these settings.
    settings.ark_generation_limit = std::chrono::seconds(10);
    auto provider = ai::new_volc_provider(settings);
    (void)provider->set_api_key("k");
    ark.script_polls({{{"status", "running"}}});
    auto result = provider->generate({.model = "m"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AiError::provider("Task task-1 did not finish within 10 seconds"));
    // At 9 seconds the limit of 10 is not reached, so another wait and poll follow, and the
    // provider gives up at 12. The limit neither shortens a wait nor skips the poll after it.
    EXPECT_EQ(ark.polled_ids().size(), 4u) << "polls at 3, 6, 9 and 12 seconds";
}

TEST_F(VolcTask, AKeySetDuringAGenerationIsUsedFromTheNextPoll) {
    auto provider = provider_with_key("old");
    // The key is replaced while the provider is still waiting for this very reply. set_api_key
    // therefore must not wait for a running request to end, or both sides would hang.
    ark.server().on("GET", task_path("task-1"), [&](const test_support::RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer old") {
            (void)provider->set_api_key("new");
            return Reply::json(200, Json{{"id", "task-1"}, {"model", "m"}, {"status", "running"}});
        }
        return Reply::json(
            200, Json{{"id", "task-1"}, {"model", "m"}, {"status", "succeeded"}, {"content", {{"video_url", "v"}}}});
    });
    ASSERT_TRUE(provider->generate({.model = "m"}));
    auto polls = ark.server().requests_to("GET", task_path("task-1"));
    // The old key gets "running" and the new one "succeeded", so exactly two polls are expected.
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[1].header("Authorization"), "Bearer new");
}

}  // namespace
