// The relay-service commands through the real command road against the fake relay: the shared signed
// road row by row, device capabilities, prices, and the heartbeat with its session clearing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "commands/ai/relay_services.h"
#include "fakes/relay/fake_relay.h"
#include "relay/session.h"
#include "relay_app_fixture.h"
#include "relay_fixture.h"
#include "support/headless_app.h"

using Json = nlohmann::json;
using test_support::Reply;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kHeartbeatPath = "/api/relay/session/heartbeat";

class RelayServicesTest : public relay_test::RelayAppTest {};

using relay_test::kChannelMembers;

using Row = relay_test::RelayCallRow;

// Written out, not read from the command table, so a wrong path, op or key there shows here.
std::vector<Row> shared_road_rows() {
    // The columns differ where the names differ: query_bgm_status takes "taskId", sends it as
    // "task_id" and names itself "audio status" in failures, while topup uses one word throughout.
    return {
        {"get_user_info", "", "", "/api/relay/usage/user", "get_user_info"},
        {"get_user_usage_stats", "", "", "/api/relay/usage/stats", "get_user_usage_stats"},
        {"topup", "key", "key", "/api/relay/usage/topup", "topup"},
        {"generate_voice_extract", "script", "script", "/api/relay/generate/voice/extract", "voice extract"},
        {"generate_item_extract", "script", "script", "/api/relay/generate/item/extract", "item extract"},
        {"generate_scene_extract", "script", "script", "/api/relay/generate/scene/extract", "scene extract"},
        {"generate_character_extract", "script", "script", "/api/relay/generate/character/extract",
         "character extract"},
        {"generate_bgm", "script", "script", "/api/relay/generate/audio/bgm", "generate_bgm"},
        {"query_bgm_status", "taskId", "task_id", "/api/relay/generate/audio/status", "audio status"},
        {"get_device_capabilities", "", "", "/api/relay/device/capabilities", "get_device_capabilities"},
    };
}

}  // namespace

TEST_F(RelayServicesTest, SharedRoadRowByRow) {
    login();
    // The leading space and the trailing newline would show any trimming on the way to the relay.
    const std::string value = " 第一幕\n";  // sent exactly as received
    for (const auto& row : shared_road_rows()) {
        SCOPED_TRACE(row.command);
        // Rows without an argument call with an empty object, and their payload must then hold
        // nothing beyond the channel's members.
        Json args = Json::object();
        if (!row.argument.empty())
            args[row.argument] = value;

        // The relay's reply comes back whole, its keys in byte order and without its whitespace.
        fake.on_call(row.path, [](const fakes::RelayCall&) {
            return Reply::text(200, R"({"b": 1, "a": {"d": null, "c": [true, "x"]}})", "application/json");
        });
        EXPECT_EQ(call(row.command, args), R"({"a":{"c":[true,"x"],"d":null},"b":1})");
        auto calls = fake.calls_to(row.path);
        ASSERT_EQ(calls.size(), 1u);
        // Only the sizes are compared at the end: seven channel members, or eight with the row's
        // own key. An extra member in the payload would therefore fail the row.
        Json expected_keys = kChannelMembers;
        if (!row.payload_key.empty()) {
            EXPECT_EQ(calls[0].inner[row.payload_key], value);
            expected_keys.push_back(row.payload_key);
        }
        EXPECT_EQ(calls[0].inner.size(), expected_keys.size());

        // Replies that are not objects pass through; the relay's refusals, lost bodies and missing replies
        // get their own texts.
        const relay_test::FaultReply faults[] = {
            {Reply::text(200, R"([1, "x", null])", "application/json"), R"([1,"x",null])", false},
            {Reply::text(200, "\"text\""), "\"text\"", false},
            {Reply::json(402, Json{{"error", "余额不足"}, {"trace_id", " T-9 "}}),
             "error: [402] 余额不足\n售后编号：T-9", false},
            {Reply::text(200, "not json"), "error: parse " + row.op + " response: ", true},
            {Reply::empty(200), "error: parse " + row.op + " response: ", true},
            {Reply::truncated(200, R"({"a":)", 100), "error: parse " + row.op + " response: ", true},
            {Reply::hang_up(), "error: " + row.op + " request: ", true},
        };
        // Queued replies are taken ahead of the handler set above. In the 402 case the trace id "
        // T-9 " is trimmed and put on a line of its own; in the prefix cases a parser or transport
        // cause must follow the operation name.
        expect_fault_texts(row.path, row.command, args, faults);
    }
    // Checked once after the loop, so it covers the signed calls of all the rows.
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

TEST_F(RelayServicesTest, ArgumentsFirstThenLoginTestThenConfiguration) {
    // Nobody is logged in: arguments are still read first.
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // The first three rows fail on their arguments although nobody is logged in; topup with a
    // valid key gets as far as the login test. A null "taskId" is an error even with "task_id"
    // beside it, so the payload key is no substitute for the argument. Device capabilities are the
    // exception: without a session they answer false instead of failing.
    const Case cases[] = {
        {"topup", Json::object(),
         "error: invalid args `key` for command `topup`: command topup missing required key key"},
        {"generate_scene_extract", Json{{"script", 3}},
         "error: invalid args `script` for command `generate_scene_extract`: invalid type: integer `3`, expected a "
         "string"},
        {"query_bgm_status", Json{{"taskId", nullptr}, {"task_id", "t"}},
         "error: invalid args `taskId` for command `query_bgm_status`: invalid type: null, expected a string"},
        {"topup", Json{{"key", "k"}}, "error: not logged in"},
        {"get_user_info", Json::object(), "error: not logged in"},
        {"check_heartbeat", Json::object(), "error: not logged in"},
        {"get_price_info", Json::object(), "error: not logged in"},
        {"get_device_capabilities", Json::object(), R"({"comfyui_enabled":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.args), c.expected);
    }
    // All the answers above were reached without contacting the relay.
    EXPECT_EQ(fake.server().request_count(), 0u);

    // Without a relay configuration the login test still answers first.
    auto bare = fw::AppHandle(std::make_shared<fw::AppCore>());
    // Picks the row by position, so a row inserted ahead of it in the table would make this test
    // run another command.
    const auto& topup = commands::ai::kSignedServiceCommands[2];
    EXPECT_EQ(commands::ai::run_signed_service(bare, topup, "k").error(), "not logged in");
    EXPECT_EQ(commands::ai::check_heartbeat(bare).error(), "not logged in");
    EXPECT_EQ(commands::ai::get_device_capabilities(bare).value(), Json({{"comfyui_enabled", false}}));
    // Prices look for the configuration before the login: here the configuration is missing and is
    // named first, while in the table above it was present and the login error came.
    EXPECT_EQ(commands::ai::get_price_info(bare).error(), "relay config not initialized");
}

TEST_F(RelayServicesTest, CapabilitiesWithASessionButNoKeyFail) {
    // Storing a session directly skips the handshake, so no transport key exists. That is an
    // error, unlike having no session at all, which answers with the flag set to false.
    relay::RelaySession session;
    session.session_id = "s1";
    relay::set_relay_session(session);
    EXPECT_EQ(call("get_device_capabilities"), "error: aes key not negotiated");
    EXPECT_EQ(fake.server().request_count(), 0u);
}

TEST_F(RelayServicesTest, CapabilitiesLeaveTheStoredFlag) {
    login();
    // Makes the relay's answer differ from the flag in the stored session, so the last check can
    // tell whether the command wrote it back.
    fake.on_call("/api/relay/device/capabilities", [](const fakes::RelayCall&) {
        return Reply::json(200, Json{{"comfyui_enabled", true}});
    });
    EXPECT_EQ(call("get_device_capabilities"), R"({"comfyui_enabled":true})");
    EXPECT_FALSE(relay::current_relay_session()->comfyui_enabled);
}

TEST_F(RelayServicesTest, PriceInfoIsAPlainGetForTheBrand) {
    login();
    // Logging in makes requests of its own, so the count is taken after it.
    const auto before = fake.server().request_count();
    EXPECT_EQ(call("get_price_info"), R"({"brand":"tarnis","prices":{}})");
    auto requests = fake.server().requests_to("GET", "/api/relay/public/price-info");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fake.server().request_count(), before + 1) << "no device challenge or other request";
    // The brand travels in the query of the target, and the request has neither a body nor a
    // content type.
    EXPECT_EQ(requests[0].target, "/api/relay/public/price-info?brand=tarnis");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_FALSE(requests[0].header("Content-Type").has_value());

    // A failed status shows the body as it came, while a 200 that is not JSON is reported as a
    // parse error.
    fake.server().enqueue("GET", "/api/relay/public/price-info", Reply::text(503, "维护中"));
    EXPECT_EQ(call("get_price_info"), "error: [503] 维护中");
    fake.server().enqueue("GET", "/api/relay/public/price-info", Reply::text(200, "<html>"));
    EXPECT_TRUE(call("get_price_info").starts_with("error: parse get_price_info response: "));
}

TEST_F(RelayServicesTest, HeartbeatReadsTheRelaysVerdict) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
        bool clears;
    };
    // The session is cleared in two ways: by a status of "expired", "banned" or "kicked" in the
    // reply, or by a 401 whose error is exactly "session expired" or "no session". Case matters,
    // so "Session Expired" and "Banned" are plain errors and keep the session, and so does "no
    // session" with a 403. A 204 fails here although the general reply check lets it pass, and the
    // 600 letters of the 502 are cut to 500.
    const Case cases[] = {
        {"200 ok", Reply::json(200, Json{{"status", "ok"}, {"next", 60}}), R"({"next":60,"status":"ok"})", false},
        {"200 expired", Reply::json(200, Json{{"status", "expired"}}), R"({"status":"expired"})", true},
        {"401 session expired", Reply::json(401, Json{{"error", "session expired"}}), R"({"status":"expired"})", true},
        {"401 no session", Reply::json(401, Json{{"error", "no session"}}), R"({"status":"expired"})", true},
        {"401 capitalised", Reply::json(401, Json{{"error", "Session Expired"}}), "error: [401] Session Expired",
         false},
        {"403 no session is not 401", Reply::json(403, Json{{"error", "no session"}}), "error: [403] no session",
         false},
        {"403 banned", Reply::json(403, Json{{"status", "banned"}, {"error", "x"}}), R"({"status":"banned"})", true},
        {"409 kicked", Reply::json(409, Json{{"status", "kicked"}}), R"({"status":"kicked"})", true},
        {"403 Banned", Reply::text(403, R"({"status":"Banned"})", "application/json"),
         R"(error: [403] {"status":"Banned"})", false},
        {"500 empty", Reply::empty(500), "error: [500] (empty body)", false},
        {"502 long text", Reply::text(502, std::string(600, 'e')), "error: [502] " + std::string(500, 'e'), false},
        {"204 empty", Reply::empty(204), "error: [204] (empty body)", false},
        {"200 not json", Reply::text(200, "ok"), "error: parse heartbeat response: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a session of its own, because the row before may have cleared it.
        login();
        fake.server().enqueue("POST", std::string(kHeartbeatPath), c.reply);
        auto text = call("check_heartbeat");
        // Only the parse failure ends in ": "; its cause comes from the JSON library, so just the
        // start is compared.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        else
            EXPECT_EQ(text, c.expected);
        // Checked apart from the text, since an error answer must leave the user logged in.
        EXPECT_EQ(relay::has_relay_session(), !c.clears);
    }
    // Once cleared, the next heartbeat has nothing to ask about.
    login();
    // The queued reply is used up by the first heartbeat. The second fails on the missing session
    // before it could ask the relay.
    fake.server().enqueue("POST", std::string(kHeartbeatPath), Reply::json(401, Json{{"error", "no session"}}));
    ASSERT_EQ(call("check_heartbeat"), R"({"status":"expired"})");
    EXPECT_EQ(call("check_heartbeat"), "error: not logged in");

    // The fake's own answer: the verified heartbeat carried only the channel's members.
    login();
    EXPECT_TRUE(Json::parse(call("check_heartbeat")).contains("session_id"));
    // An equal count means that the heartbeat adds no member of its own to the payload.
    EXPECT_EQ(fake.calls_to(kHeartbeatPath).back().inner.size(), kChannelMembers.size());
}

// A heartbeat or logout that started with one session clears only that one: a login that completed
// while its reply was held survives.
TEST_F(RelayServicesTest, ALoginCompletedMeanwhileSurvives) {
    struct Case {
        const char* command;
        std::string path;
        Reply reply;
    };
    // Both replies would normally end the session: the 401 as an expired one, the logout by
    // succeeding.
    const Case cases[] = {
        {"check_heartbeat", std::string(kHeartbeatPath), Reply::json(401, Json{{"error", "session expired"}})},
        {"logout", "/api/relay/auth/logout", Reply::json(200, Json::object())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        login();
        test_support::Gate gate;
        // The table is const, so a copy is made and tied to this round's gate, which keeps the
        // reply back until it is opened.
        Reply held = c.reply;
        fake.server().enqueue("POST", c.path, held.held(gate));
        // Counted before the command starts, so the loop below can recognise the new request by
        // the change.
        const auto sent = fake.server().requests_to("POST", c.path).size();
        fw::Payload payload;
        payload.value = Json::object();
        auto pending = app->invoke_async(c.command, payload);
        // Waits until the relay has the request, which shows that the command has started with the
        // old session. 12000 steps of 5 ms give it up to a minute.
        for (int i = 0; i < 12000 && fake.server().requests_to("POST", c.path).size() == sent; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(fake.server().requests_to("POST", c.path).size(), sent + 1);
        // Replaces the stored session while the command still waits for its reply. Opening the
        // gate before this point would test an ordinary clearing instead.
        login();
        const auto newer = relay::current_relay_session()->session_id;
        gate.open();
        ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
        // The command itself succeeds; what matters is that its late verdict applies to the old
        // session and not to the newer one.
        EXPECT_TRUE(pending.get().ok);
        ASSERT_TRUE(relay::has_relay_session());
        EXPECT_EQ(relay::current_relay_session()->session_id, newer);
    }
}
