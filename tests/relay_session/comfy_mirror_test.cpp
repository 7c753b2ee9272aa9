// The ComfyUI mirror commands through the real command road against the fake relay: the control family
// row by row, the run request's reading and payload, and the download as a signed GET with its query,
// base64 result and size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/ai/comfy_mirror.h"
#include "fakes/relay/fake_relay.h"
#include "relay/session.h"
#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// Includes the "error: " that call() shows before a failed command's text, so a check that reads
// the error directly has to add that prefix itself.
constexpr std::string_view kLoginText = "error: 请先登录账号。Login required.";

class ComfyMirrorTest : public relay_test::RelayAppTest {};

using Row = relay_test::RelayCallRow;  // the task commands' paths name the task "t-1"

// Written out, not read from the command rows, so a wrong path, key or text there shows here.
const std::vector<Row> kRows = {
    {"comfy_mirror_ping", "baseUrl", "base_url", "/api/relay/comfy/ping", "comfy ping"},
    {"comfy_mirror_free_gpu", "baseUrl", "base_url", "/api/relay/comfy/free-gpu", "comfy free-gpu"},
    {"comfy_mirror_channel_config", "", "", "/api/relay/comfy/channel-config", "comfy channel-config"},
    {"comfy_mirror_task_status", "taskId", "task_id", "/api/relay/comfy/status/t-1", "comfy status"},
    {"comfy_mirror_cancel", "taskId", "task_id", "/api/relay/comfy/cancel/t-1", "comfy cancel"},
};

// Builds the text for an argument that cannot be read. The key is the command's own argument, so a
// fault deep inside a run request is still reported under "request".
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
    return "error: invalid args `" + key + "` for command `" + command + "`: " + detail;
}

}  // namespace

TEST_F(ComfyMirrorTest, ControlFamilyRowByRow) {
    login();
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.command);
        Json args = Json::object();
        Json payload = Json::object();
        // The channel-config row has no argument, so both its arguments and its expected payload
        // stay empty objects.
        if (!row.argument.empty()) {
            // The two task rows need "t-1" because their paths end in that identifier; the
            // handlers and checks below use the path as written.
            const std::string value = row.payload_key == "task_id" ? "t-1" : "";  // an empty base address goes too
            args[row.argument] = value;
            payload[row.payload_key] = value;
        }
        // The reply has spaces and its keys out of order on purpose. The command returns it parsed
        // and written again, so the expected text is compact with "a" before "b".
        fake.on_call(row.path, [](const fakes::RelayCall&) {
            return Reply::text(200, R"({"b": 1, "a": [true, null]})", "application/json");
        });
        EXPECT_EQ(call(row.command, args), R"({"a":[true,null],"b":1})");
        // Compares the whole payload, so a camelCase key carried over from the arguments, or an
        // extra member, would fail here.
        EXPECT_EQ(sent(row.path), payload);

        // Null and a bare array are ordinary values, since the reply need not be an object. A
        // trace identifier adds a second line to the error. An empty body reads "(empty body)"
        // under status 502 but is a parse error under 200. Rows ending in true give only the start
        // of the text, because a parser's or transport's detail follows.
        const relay_test::FaultReply faults[] = {
            {Reply::text(200, "null", "application/json"), "null"},
            {Reply::text(200, "[1,\"x\"]", "application/json"), R"([1,"x"])"},
            {Reply::json(404, Json{{"error", "task not found"}, {"trace_id", "t-1"}}),
             "error: [404] task not found\n售后编号：t-1"},
            {Reply::empty(502), "error: [502] (empty body)"},
            {Reply::empty(200), "error: parse " + row.op + " response: ", true},
            {Reply::text(200, "<html>"), "error: parse " + row.op + " response: ", true},
            {Reply::hang_up(), "error: " + row.op + " request: ", true},
        };
        expect_fault_texts(row.path, row.command, args, faults);
    }
    // The fake opened and verified every signed call above; the error replies were scripted and
    // are not rejections of its own.
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(ComfyMirrorTest, ArgumentsThenLoginThenConfiguration) {
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // Nobody is logged in during these cases. Faulty arguments still give their own text, and only
    // complete ones reach the login text, which shows that arguments are read first. The optional
    // subfolder may be left out, but a number in it is refused.
    const Case cases[] = {
        {"comfy_mirror_ping", Json::object(),
         invalid("baseUrl", "comfy_mirror_ping", "command comfy_mirror_ping missing required key baseUrl")},
        {"comfy_mirror_cancel", Json{{"taskId", 7}},
         invalid("taskId", "comfy_mirror_cancel", "invalid type: integer `7`, expected a string")},
        {"comfy_mirror_download", Json{{"taskId", "t"}},
         invalid("filename", "comfy_mirror_download", "command comfy_mirror_download missing required key filename")},
        {"comfy_mirror_download", Json{{"taskId", "t"}, {"filename", "f"}, {"subfolder", 1}},
         invalid("subfolder", "comfy_mirror_download", "invalid type: integer `1`, expected a string")},
        {"comfy_mirror_ping", Json{{"baseUrl", "http://x"}}, std::string(kLoginText)},
        {"comfy_mirror_free_gpu", Json{{"baseUrl", "http://x"}}, std::string(kLoginText)},
        {"comfy_mirror_channel_config", Json::object(), std::string(kLoginText)},
        {"comfy_mirror_task_status", Json{{"taskId", "t"}}, std::string(kLoginText)},
        {"comfy_mirror_cancel", Json{{"taskId", "t"}}, std::string(kLoginText)},
        {"comfy_mirror_run", Json{{"request", {{"base_url", "u"}, {"workflow", "w"}}}}, std::string(kLoginText)},
        {"comfy_mirror_download", Json{{"taskId", "t"}, {"filename", "f"}}, std::string(kLoginText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(call(c.command, c.args), c.expected);
    }
    // Both kinds of failure are found locally, before anything is sent.
    EXPECT_EQ(fake.server().request_count(), 0u);

    // The login test comes before the relay configuration; a logged-in user learns what is missing.
    auto bare = fw::AppHandle(std::make_shared<fw::AppCore>());
    // This handle has no relay configuration, yet the login text comes back, so the session is
    // tested first.
    EXPECT_EQ("error: " + commands::ai::load_comfy_relay_context(bare).error(), kLoginText);
    // A session with just an identifier is enough to pass the login test. It brings no transport
    // key, which the last check of this test relies on.
    relay::RelaySession session;
    session.session_id = "s1";
    relay::set_relay_session(session);
    // With the session set, the same bare handle gets one step further and fails on the missing
    // configuration.
    EXPECT_EQ(commands::ai::load_comfy_relay_context(bare).error(), "relay config not initialized");
    // call() uses the fixture's own app, which is configured, so the next thing found missing is
    // the transport key.
    EXPECT_EQ(call("comfy_mirror_channel_config"), "error: aes key not negotiated");
}

TEST_F(ComfyMirrorTest, TaskIdsStayOnePathSegment) {
    login();
    struct Case {
        std::string task_id;
        std::string segment;
    };
    // The identifier is percent-encoded as a path segment. The slash in "../ping" becomes %2F, so
    // it cannot lead to another route, and "?" and "#" cannot start a query or fragment. Non-ASCII
    // text is encoded byte by byte in UTF-8, and a blank becomes %20, not "+". An empty identifier
    // leaves the path ending in its slash.
    const Case cases[] = {
        {"../ping", "..%2Fping"},
        {"t?x=1#f", "t%3Fx%3D1%23f"},
        {"任务 1", "%E4%BB%BB%E5%8A%A1%201"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task_id);
        for (auto [command, path] : {std::pair{"comfy_mirror_task_status", "/api/relay/comfy/status/"},
                                     std::pair{"comfy_mirror_cancel", "/api/relay/comfy/cancel/"}}) {
            EXPECT_FALSE(call(command, Json{{"taskId", c.task_id}}).starts_with("error"));
            // The path holds the encoded identifier, while the sealed payload carries it exactly
            // as the caller gave it.
            EXPECT_EQ(sent(std::string(path) + c.segment), Json({{"task_id", c.task_id}})) << command;
        }
        // The download route puts the identifier in its path too and must encode it in the same
        // way.
        const std::string download = "/api/relay/comfy/download/" + c.segment;
        EXPECT_FALSE(
            call("comfy_mirror_download", Json{{"taskId", c.task_id}, {"filename", "f"}}).starts_with("error"));
        EXPECT_EQ(sent(download)["task_id"], c.task_id);
    }
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(ComfyMirrorTest, RunReadsItsRequestAndSendsThePayload) {
    login();
    const std::string path = "/api/relay/comfy/run";
    // What the relay receives when only the two required texts are given: the optional members are
    // sent with empty values, not left out.
    const Json defaults = {{"base_url", "u"},
                           {"params", Json::object()},
                           {"refs", Json::array()},
                           {"segment_refs", Json::array()},
                           {"workflow", "w"}};
    // Copies the defaults and replaces one member, so each expected payload also checks that the
    // other four keep their values.
    auto with = [&](const char* key, Json value) {
        Json payload = defaults;
        payload[key] = std::move(value);
        return payload;
    };
    const Json segment_refs = Json::array({Json::array({"a", "b"}), Json::array()});
    // Expected result of the five-value positional request: its null params becomes the default
    // empty object, and both lists arrive as given.
    Json positional_five = with("refs", Json::array({true}));
    positional_five["segment_refs"] = segment_refs;
    struct Case {
        const char* name;
        Json request;
        Json payload;  // null: refused with `error`
        std::string error;
    };
    // A request may be an object or an array in the order base_url, workflow, params, refs,
    // segment_refs; an array of two leaves the rest at their defaults, while one or six values are
    // refused. Null is accepted for params but not for refs. The unknown key "x" is ignored. A
    // wrong type is reported as soon as it is read, so a bad refs hides the missing workflow.
    const Case cases[] = {
        {"the two texts", Json{{"base_url", "u"}, {"workflow", "w"}}, defaults, ""},
        {"params null", Json{{"base_url", "u"}, {"workflow", "w"}, {"params", nullptr}}, defaults, ""},
        {"params an array", Json{{"base_url", "u"}, {"workflow", "w"}, {"params", Json::array({1, 2})}},
         with("params", Json::array({1, 2})), ""},
        {"params a text", Json{{"base_url", "u"}, {"workflow", "w"}, {"params", "p"}}, with("params", "p"), ""},
        {"refs of any values",
         Json{{"base_url", "u"}, {"workflow", "w"}, {"refs", Json::array({nullptr, 1, "r"})}, {"x", 1}},
         with("refs", Json::array({nullptr, 1, "r"})), ""},
        {"segment refs", Json{{"base_url", "u"}, {"workflow", "w"}, {"segment_refs", segment_refs}},
         with("segment_refs", segment_refs), ""},
        {"positional, two values", Json::array({"u", "w"}), defaults, ""},
        {"positional, five values", Json::array({"u", "w", nullptr, Json::array({true}), segment_refs}),
         positional_five, ""},
        {"refs null", Json{{"base_url", "u"}, {"workflow", "w"}, {"refs", nullptr}}, nullptr,
         "invalid type: null, expected a sequence"},
        {"segment refs holding a number",
         Json{{"base_url", "u"}, {"workflow", "w"}, {"segment_refs", Json::array({Json::array({"a", 1})})}}, nullptr,
         "invalid type: integer `1`, expected a string"},
        {"segment refs holding a text",
         Json{{"base_url", "u"}, {"workflow", "w"}, {"segment_refs", Json::array({"a"})}}, nullptr,
         "invalid type: string \"a\", expected a sequence"},
        {"workflow null", Json{{"base_url", "u"}, {"workflow", nullptr}}, nullptr,
         "invalid type: null, expected a string"},
        {"camelCase key", Json{{"baseUrl", "u"}, {"workflow", "w"}}, nullptr, "missing field `base_url`"},
        {"type fault before missing field", Json{{"base_url", "u"}, {"refs", "r"}}, nullptr,
         "invalid type: string \"r\", expected a sequence"},
        {"positional, one value", Json::array({"u"}), nullptr,
         "invalid length 1, expected struct ComfyMirrorRunRequest with 5 elements"},
        {"positional, six values", Json::array({"u", "w", nullptr, Json::array(), Json::array(), 6}), nullptr,
         "invalid length 6, expected fewer elements in array"},
        {"a text", "u", nullptr, "invalid type: string \"u\", expected struct ComfyMirrorRunRequest"},
        {"null", nullptr, nullptr, "invalid type: null, expected struct ComfyMirrorRunRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so the count before the call is needed to show that a refused
        // request sent nothing.
        const auto before = fake.calls_to(path).size();
        auto reply = call("comfy_mirror_run", Json{{"request", c.request}});
        // A null payload marks a case that must be refused. For accepted cases the check is on
        // what the relay received, not on the reply.
        if (c.payload.is_null()) {
            EXPECT_EQ(reply, invalid("request", "comfy_mirror_run", c.error));
            EXPECT_EQ(fake.calls_to(path).size(), before);
        } else {
            EXPECT_EQ(sent(path), c.payload);
        }
    }
    // Leaving out the whole argument gives the missing-key text, unlike a request of null, which
    // is reported as a wrong type.
    auto missing = call("comfy_mirror_run");
    EXPECT_EQ(missing, invalid("request", "comfy_mirror_run", "command comfy_mirror_run missing required key request"));

    // The relay's reply comes back whatever JSON it is; a body that is not JSON is the parse text.
    const Json request = {{"base_url", "u"}, {"workflow", "w"}};
    // Queued replies answer the next request on the path, so each one is followed by the single
    // call that uses it up.
    fake.server().enqueue("POST", path, Reply::text(200, "\"queued\"", "application/json"));
    EXPECT_EQ(call("comfy_mirror_run", Json{{"request", request}}), "\"queued\"");
    // An empty body with status 200 is an error for this command, whereas the download below
    // accepts one as an empty file.
    fake.server().enqueue("POST", path, Reply::empty(200));
    EXPECT_TRUE(call("comfy_mirror_run", Json{{"request", request}}).starts_with("error: parse comfy run response: "));
    fake.server().enqueue("POST", path, Reply::json(409, Json{{"error", "busy"}}));
    EXPECT_EQ(call("comfy_mirror_run", Json{{"request", request}}), "error: [409] busy");
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(ComfyMirrorTest, DownloadSendsItsQueryAndReturnsBase64) {
    login();
    const std::string path = "/api/relay/comfy/download/t1";
    // A blank, a "+", a "/", a non-ASCII letter and "~" are written as the form encoding writes them.
    EXPECT_EQ(call("comfy_mirror_download", Json{{"taskId", "t1"}, {"filename", "a b/ü+*~.png"}}),
              R"("iVBORw0KGgoAAAANSUhEUg==")");
    auto requests = fake.server().requests_to("GET", path);
    ASSERT_EQ(requests.size(), 1u);
    // A blank becomes "+" here but %20 in a path segment, and a real "+" becomes %2B so that the
    // two stay distinct. "*" is left as it is, while "~" is encoded. The subfolder parameter is
    // sent even when it is empty.
    EXPECT_EQ(requests[0].query, "filename=a+b%2F%C3%BC%2B*%7E.png&subfolder=");
    // Although this is a GET, it carries the sealed envelope as a JSON body, hence the content
    // type.
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The file name and subfolder travel twice, encoded in the query and in plain form inside the
    // sealed payload, where the task identifier joins them.
    EXPECT_EQ(sent(path), Json({{"filename", "a b/ü+*~.png"}, {"subfolder", ""}, {"task_id", "t1"}}));

    call("comfy_mirror_download", Json{{"taskId", "t1"}, {"filename", "f.png"}, {"subfolder", "out put"}});
    // Earlier downloads used the same path, so only the last recorded request belongs to this
    // call.
    EXPECT_EQ(fake.server().requests_to("GET", path).back().query, "filename=f.png&subfolder=out+put");
    EXPECT_EQ(sent(path)["subfolder"], "out put");
    // A null subfolder counts as one left out and is sent as an empty text.
    call("comfy_mirror_download", Json{{"taskId", "t1"}, {"filename", "f.png"}, {"subfolder", nullptr}});
    EXPECT_EQ(sent(path)["subfolder"], "");

    // The body's bytes, never parsed: an empty one, and a JSON one as its text.
    const Json args = {{"taskId", "t1"}, {"filename", "f"}};
    // Replaces the fake's default file for this path from here on, until another handler is set.
    fake.on_call(path, [](const fakes::RelayCall&) { return Reply::empty(200); });
    EXPECT_EQ(call("comfy_mirror_download", args), R"("")");
    // The body is valid JSON, yet the result is the base64 of its eleven characters, so the
    // content type does not change how a download is read.
    fake.on_call(path, [](const fakes::RelayCall&) { return Reply::text(200, R"({"ok":true})", "application/json"); });
    EXPECT_EQ(call("comfy_mirror_download", args), R"("eyJvayI6dHJ1ZX0=")");

    // Error replies are still read as JSON. The blanks around the trace identifier are trimmed
    // before it is shown.
    fake.server().enqueue("GET", path, Reply::json(404, Json{{"error", "task not found"}, {"trace_id", " t-1 "}}));
    EXPECT_EQ(call("comfy_mirror_download", args), "error: [404] task not found\n售后编号：t-1");
    // Three bytes arrive where 100 were announced. The reply has begun, so this is reported as a
    // response that could not be read, and the partial data is not returned.
    fake.server().enqueue("GET", path, Reply::truncated(200, "abc", 100));
    EXPECT_TRUE(call("comfy_mirror_download", args).starts_with("error: parse comfy download response: "));
    // Here no reply arrives at all, so the text names the request and not the response.
    fake.server().enqueue("GET", path, Reply::hang_up());
    EXPECT_TRUE(call("comfy_mirror_download", args).starts_with("error: comfy download request: "));
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(ComfyMirrorTest, DownloadRefusesABodyOverTheLimit) {
    login();
    auto settings = std::make_shared<commands::ai::ComfyMirrorSettings>();
    // The limit is set to the size of the fake's default file: its base64 has 24 characters, two
    // of them padding, which makes 16 bytes. The first download therefore tests that a body equal
    // to the limit is accepted.
    settings->max_download_bytes = 16;
    // The settings must be in the app before the first download. If they were not taken, the small
    // limit would not apply and the checks below would mean nothing, so the test stops here.
    ASSERT_TRUE(app->handle().manage(settings));
    const std::string path = "/api/relay/comfy/download/t1";
    const Json args = {{"taskId", "t1"}, {"filename", "f"}};

    // The default file is exactly 16 bytes.
    EXPECT_EQ(call("comfy_mirror_download", args), R"("iVBORw0KGgoAAAANSUhEUg==")");
    // One byte more, whether its length is announced or not.
    fake.on_call(path, [](const fakes::RelayCall&) { return Reply::text(200, std::string(17, 'x')); });
    // Seventeen bytes sent with their length stated, one more than allowed. The error has the same
    // start as that of a body cut short.
    auto announced = call("comfy_mirror_download", args);
    EXPECT_TRUE(announced.starts_with("error: parse comfy download response: ")) << announced;
    // Two chunks of 10 bytes with no total length given. The first fits within 16 and the second
    // brings the sum to 20, so the limit has to be applied to the bytes as they are read.
    fake.on_call(path, [](const fakes::RelayCall&) {
        return Reply::chunked(200, {std::string(10, 'x'), std::string(10, 'x')}, std::chrono::milliseconds(0));
    });
    // The whole download fails; the caller does not get the first 16 bytes as a shortened file.
    auto streamed = call("comfy_mirror_download", args);
    EXPECT_TRUE(streamed.starts_with("error: parse comfy download response: ")) << streamed;
}
