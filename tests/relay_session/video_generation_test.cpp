// Video generation and video task status through the real command road against the fake relay: the
// route by provider and model, the payload, how the relay's replies are read, and the login texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "relay/session.h"
#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// The route taken when neither of the two special cases applies. A model without a slash, such as
// "m", ends up here, so the reply tests queue their answers on this path.
constexpr std::string_view kVolcPath = "/api/relay/generate/video/volc";
constexpr std::string_view kStatusPath = "/api/relay/generate/video/status";

// Gives a request that passes the reader and leaves out the reference lists, extra_params and the
// two credentials. Tests set or replace single keys on the returned copy.
Json video_request(std::string model) {
    return {{"model", std::move(model)},
            {"prompt", "a cat"},
            {"resolution", "720p"},
            {"aspect_ratio", "16:9"},
            {"duration", 5}};
}

using VideoGenerationTest = relay_test::RelayAppTest;

}  // namespace

// Checks that the route depends on the provider and model after the split, and that the split
// values are what the relay receives.
TEST_F(VideoGenerationTest, RouteByProviderAndModel) {
    login();
    struct Case {
        std::string model;
        std::string provider;
        std::string sent_model;
        // The full route expected. A call sent elsewhere fails the count check in the loop.
        std::string path;
    };
    const std::string general = "/api/relay/generate/video";
    const std::string volc(kVolcPath);
    // The provider autodl has its own route, and the sent models grok-video and grok-video-1 use
    // the general one; the other rows go to volc. The order of the parts matters: "grok-video/pro"
    // has grok-video as its provider and the model pro, so it goes to volc, and a bare "autodl" is
    // a model under the default provider. Case matters too, as AutoDL and Grok-Video show.
    const Case cases[] = {
        {"autodl/wan-2.1", "autodl", "wan-2.1", "/api/relay/generate/video/autodl"},
        {"autodl", "tarnis", "autodl", volc},
        {"grok-video", "tarnis", "grok-video", general},
        {"xai/grok-video-1", "xai", "grok-video-1", general},
        {"grok-video/pro", "grok-video", "pro", volc},
        {"Grok-Video", "tarnis", "Grok-Video", volc},
        {"volc/doubao-seedance-pro", "volc", "doubao-seedance-pro", volc},
        {"a/b/c", "a/b", "c", volc},
        {"x/grok-video/pro", "x/grok-video", "pro", volc},
        {"AutoDL/x", "AutoDL", "x", volc},
        {"/x", "", "x", volc},
        {"", "tarnis", "", volc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Many rows share the volc route, so a plain "was called" check would pass on an earlier
        // row's call. Exactly one more call ties the request to this row.
        const auto before = fake.calls_to(c.path).size();
        // A missing video address is written as an empty string, while a missing last frame
        // address is left out altogether.
        EXPECT_EQ(call("generate_video", {{"request", video_request(c.model)}}), R"({"video_url":"","task_id":"t1"})");
        // Must hold before the payload is read, otherwise the payload could be that of an earlier
        // row on the same route.
        ASSERT_EQ(fake.calls_to(c.path).size(), before + 1);
        // Only the members that depend on the model are compared here; the next test compares the
        // complete payload.
        Json sent_payload = sent(c.path);
        EXPECT_EQ(sent_payload["provider"], c.provider);
        EXPECT_EQ(sent_payload["model"], c.sent_model);
        EXPECT_EQ(sent_payload["action"], "generate_video");
    }
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

// Optional fields set to a value, to an empty list, to null and not at all are mixed in one
// request, to show which of these differences survive.
TEST_F(VideoGenerationTest, PayloadCarriesEveryKeyAsGiven) {
    login();
    Json request = video_request("volc/m");
    // Negative durations are not refused or adjusted; the number only has to fit an i32.
    request["duration"] = -1;
    // An empty list stays an empty list and must not turn into null, unlike the two neighbouring
    // lists, which are null and absent.
    request["reference_images"] = Json::array();
    request["reference_videos"] = nullptr;
    request["extra_params"] = {{"seed", 7}};
    request["volc_api_key"] = "vk";
    request["autodl_token"] = nullptr;
    // Record fields are read in snake_case, so this key is ignored and reference_audios goes out
    // as null.
    request["referenceAudios"] = Json::array({"ignored"});
    ASSERT_EQ(call("generate_video", {{"request", request}}), R"({"video_url":"","task_id":"t1"})");
    // All thirteen keys are expected, with null for what was not given. The model "volc/m" arrives
    // as provider volc and model m.
    EXPECT_EQ(sent(kVolcPath), (Json{{"action", "generate_video"},
                                     {"aspect_ratio", "16:9"},
                                     {"autodl_token", nullptr},
                                     {"duration", -1},
                                     {"extra_params", {{"seed", 7}}},
                                     {"model", "m"},
                                     {"prompt", "a cat"},
                                     {"provider", "volc"},
                                     {"reference_audios", nullptr},
                                     {"reference_images", Json::array()},
                                     {"reference_videos", nullptr},
                                     {"resolution", "720p"},
                                     {"volc_api_key", "vk"}}));
    // The array form, without the AutoDL token.
    const Json as_array = {"m2", "p", "r", "a", 3, nullptr, Json::array({"v"}), nullptr, nullptr, nullptr};
    // Ten elements are enough although the record has eleven, because the last one may be missing.
    // The list at index 6 is read as reference_videos, and "m2" has no slash, so the default
    // provider is sent.
    ASSERT_EQ(call("generate_video", {{"request", as_array}}), R"({"video_url":"","task_id":"t1"})");
    EXPECT_EQ(sent(kVolcPath)["reference_videos"], Json::array({"v"}));
    EXPECT_EQ(sent(kVolcPath)["provider"], "tarnis");
}

// Feeds hand-made replies to one valid request and checks the result that the caller gets back.
TEST_F(VideoGenerationTest, RelayRepliesAreRead) {
    login();
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the reply's JSON text, or "error: " and the text (a prefix when it ends in ": ")
    };
    // The task id may come as id or task_id, but both together count as a duplicate even when the
    // values differ. A null video address becomes "" and a null last frame address is dropped;
    // unknown members such as cost are ignored. The array form needs exactly the three listed
    // elements, so ["v","t"] is refused. A reply that is valid JSON of the wrong shape and a body
    // that is not JSON have different prefixes: the first says "relay video result", the second
    // "generate_video response".
    const Case cases[] = {
        {"id only", Reply::json(200, Json{{"id", "t1"}}), R"({"video_url":"","task_id":"t1"})"},
        {"every field",
         Reply::json(200, Json{{"task_id", "t2"}, {"video_url", "v"}, {"last_frame_url", "f"}, {"cost", 3}}),
         R"({"video_url":"v","task_id":"t2","last_frame_url":"f"})"},
        {"null last frame", Reply::json(200, Json{{"task_id", "t"}, {"last_frame_url", nullptr}}),
         R"({"video_url":"","task_id":"t"})"},
        {"null video address", Reply::json(200, Json{{"task_id", "t"}, {"video_url", nullptr}}),
         R"({"video_url":"","task_id":"t"})"},
        {"array form", Reply::json(200, Json::array({"v", "t", nullptr})), R"({"video_url":"v","task_id":"t"})"},
        {"no task id", Reply::json(200, Json{{"video_url", "v"}}),
         "error: parse relay video result: missing field `task_id`"},
        {"both id and task_id", Reply::json(200, Json{{"id", "a"}, {"task_id", "b"}}),
         "error: parse relay video result: duplicate field `task_id`"},
        {"numeric task id", Reply::json(200, Json{{"task_id", 5}}),
         "error: parse relay video result: invalid type: integer `5`, expected a string"},
        {"short array", Reply::json(200, Json::array({"v", "t"})),
         "error: parse relay video result: invalid length 2, expected struct GenerateVideoResultDto with 3 elements"},
        {"not a record", Reply::json(200, "t1"),
         R"(error: parse relay video result: invalid type: string "t1", expected struct GenerateVideoResultDto)"},
        {"body not JSON", Reply::text(200, "<html>"), "error: parse generate_video response: "},
        {"relay error", Reply::json(402, Json{{"error", "no credit"}}), "error: [402] no credit"},
        {"no reply", Reply::hang_up(), "error: generate_video request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queued reply is used only if the request goes to this route, which holds because the
        // model "m" has no provider part.
        fake.server().enqueue("POST", std::string(kVolcPath), c.reply);
        auto reply = call("generate_video", {{"request", video_request("m")}});
        // The trailing ": " marks a prefix, as the field's comment says; every other row must
        // match in full.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(reply.starts_with(c.expected)) << reply;
        else
            EXPECT_EQ(reply, c.expected);
    }
}

// A session that exists but cannot be used must end in an error. Both the generating and the
// status command give the same text, and no request leaves.
TEST_F(VideoGenerationTest, SessionWithoutContextDoesNotFallBackToLocalProviders) {
    relay::RelaySession session;
    session.session_id = "s1";
    relay::set_relay_session(session);  // a session, but no transport key: no context
    // The model names a provider, so the error cannot be put down to a missing provider part.
    EXPECT_EQ(call("generate_video", {{"request", video_request("volc/doubao-seedance-1")}}),
              "error: relay server not available");
    EXPECT_EQ(call("video_task_status", {{"taskId", "t1"}}), "error: relay server not available");
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// Runs without a login and still gets argument errors, so the request is read before the login
// state is looked at.
TEST_F(VideoGenerationTest, RequestIsReadBeforeAnyRoad) {
    struct Case {
        const char* name;
        Json request;
        std::string error;
    };
    // Starts from a valid request and replaces one key, so each row has a single fault and its
    // text cannot come from another field.
    auto with = [](const char* key, Json value) {
        Json request = video_request("m");
        request[key] = std::move(value);
        return request;
    };
    // Ten elements is a length the payload test shows to be accepted. The two refused lengths are
    // made from copies of it.
    const Json ten = {"m", "p", "r", "a", 5, nullptr, nullptr, nullptr, nullptr, nullptr};
    Json nine = ten;
    // Removes the last element, leaving nine, one short of the accepted ten.
    nine.erase(9);
    // Two more nulls make twelve, one more than the eleven fields of the record.
    Json twelve = ten;
    twelve.push_back(nullptr);
    twelve.push_back(nullptr);
    // 5.0 is refused for being a floating-point number, even without a fraction. 2147483648 is
    // 2^31, one above the i32 maximum, and is reported as an invalid value. Too few elements and
    // too many have separate texts; the first states the full count of eleven although ten would
    // pass.
    const Case cases[] = {
        {"fractional duration", with("duration", 5.0), "invalid type: floating point `5.0`, expected i32"},
        {"duration as text", with("duration", "5"), R"(invalid type: string "5", expected i32)"},
        {"duration out of range", with("duration", 2147483648LL), "invalid value: integer `2147483648`, expected i32"},
        {"extra_params as array", with("extra_params", Json::array({1})), "invalid type: sequence, expected a map"},
        {"null model", with("model", nullptr), "invalid type: null, expected a string"},
        {"missing prompt", Json{{"model", "m"}}, "missing field `prompt`"},
        {"nine elements", nine, "invalid length 9, expected struct GenerateVideoRequestDto with 11 elements"},
        {"twelve elements", twelve, "invalid length 12, expected fewer elements in array"},
        {"null", nullptr, "invalid type: null, expected struct GenerateVideoRequestDto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows hold only the reader's text, and the part naming the argument and the command
        // is joined here.
        EXPECT_EQ(call("generate_video", {{"request", c.request}}),
                  "error: invalid args `request` for command `generate_video`: " + c.error);
    }
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// Covers the login text first, then the fake's own answer, and last a table of queued replies.
TEST_F(VideoGenerationTest, TaskStatusIsReadAndPassedOn) {
    // The argument is valid, so the login gate is what stops this call.
    EXPECT_EQ(call("video_task_status", {{"taskId", "t1"}}), "error: 请先登录账号。Login required.");
    EXPECT_EQ(fake.server().request_count(), 0u);
    login();
    // An empty task id is not refused; it is sent to the relay, and the answer has an empty id
    // too. The media address starts with the fake's own base address, so the expected text has to
    // be put together at run time.
    EXPECT_EQ(call("video_task_status", {{"taskId", ""}}),
              R"({"id":"","status":"succeeded","video_url":")" + fake.base_url() +
                  R"(/media/t1.mp4","last_frame_url":"","error_message":""})");
    EXPECT_EQ(sent(kStatusPath), (Json{{"task_id", ""}}));

    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    // Fields the relay left out are still written, as empty strings and in this order.
    const std::string empty_tail = R"("video_url":"","last_frame_url":"","error_message":""})";
    // Only id and status are required, and id is named first when both are missing. In the array
    // form the missing tail is filled with "", so three elements pass, while one is too few and
    // six are too many. A null video address is an error here, whereas the result of
    // generate_video reads it as an empty string. Unknown members such as extra are ignored.
    const Case cases[] = {
        {"id and status only", Reply::json(200, Json{{"status", "running"}, {"id", "t"}, {"extra", 1}}),
         R"({"id":"t","status":"running",)" + empty_tail},
        {"every field", Reply::json(200, Json::array({"t", "failed", "v", "f", "boom"})),
         R"({"id":"t","status":"failed","video_url":"v","last_frame_url":"f","error_message":"boom"})"},
        {"array of three", Reply::json(200, Json::array({"t", "s", "v"})),
         R"({"id":"t","status":"s","video_url":"v","last_frame_url":"","error_message":""})"},
        {"null video address", Reply::json(200, Json{{"id", "t"}, {"status", "s"}, {"video_url", nullptr}}),
         "error: parse video task status: invalid type: null, expected a string"},
        {"no status", Reply::json(200, Json{{"id", "t"}}), "error: parse video task status: missing field `status`"},
        {"neither id nor status", Reply::json(200, Json::object()),
         "error: parse video task status: missing field `id`"},
        {"array of one", Reply::json(200, Json::array({"t"})),
         "error: parse video task status: invalid length 1, expected struct VideoTaskStatusDto with 5 elements"},
        {"array of six", Reply::json(200, Json::array({"a", "b", "c", "d", "e", "f"})),
         "error: parse video task status: invalid length 6, expected fewer elements in array"},
        {"null reply", Reply::json(200, nullptr),
         "error: parse video task status: invalid type: null, expected struct VideoTaskStatusDto"},
        {"body not JSON", Reply::empty(200), "error: parse video_task_status response: "},
        {"relay error", Reply::json(404, Json{{"error", "no such task"}}), "error: [404] no such task"},
        {"no reply", Reply::hang_up(), "error: video_task_status request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One reply is queued for the one call that follows, so no reply is left over for the next
        // row.
        fake.server().enqueue("POST", std::string(kStatusPath), c.reply);
        auto reply = call("video_task_status", {{"taskId", " t "}});
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(reply.starts_with(c.expected)) << reply;
        else
            EXPECT_EQ(reply, c.expected);
    }
    // Replies queued on the server bypass the fake's record; one more call through the fake itself.
    ASSERT_TRUE(app->invoke("video_task_status", {{"taskId", " t "}}).ok);
    // The spaces around the id must reach the relay unchanged, which shows that the command does
    // not trim it.
    EXPECT_EQ(sent(kStatusPath), (Json{{"task_id", " t "}}));
}
