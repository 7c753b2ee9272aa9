// The skill commands through the real command road against the fake relay: the payload each sends,
// the login gate's two texts, and the submission record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/ai/skills.h"
#include "relay/session.h"
#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// Rows in the tables name only the last path segment, and the helper below adds the shared prefix,
// so a change of route prefix is made in one place.
class SkillsTest : public relay_test::RelayAppTest {
  protected:
    // The inner payload the relay got for the skill, without the channel's own members.
    Json sent_to_skill(const std::string& skill) { return sent("/api/relay/skill/" + skill); }
};

}  // namespace

// Runs each command once while logged in and compares the whole payload that arrived. No replies
// are queued here, so the fake answers by itself, and the test looks only at what was sent and
// whether the command succeeded.
TEST_F(SkillsTest, PayloadTable) {
    login();
    struct Case {
        const char* name;
        std::string command;
        // Keyed by the names the command reads, which are camelCase, as in taskId.
        Json args;
        // The last segment of the route. It need not match the command name: skill_list_skills
        // goes to admin_skills.
        std::string skill;
        // Compared as a whole, so an unexpected extra key fails the row just as a missing one
        // does.
        Json payload;
    };
    // Stands for a payload without keys. An unusable limit leads here: 1 and 200 are sent as they
    // are, while 201, 0, -3 and null are dropped rather than clamped or refused.
    const Json none = Json::object();
    // Arguments are read in camelCase and sent in snake_case, so the task_id "no" is ignored in
    // favour of taskId "t1". Status and artifact ids go out untouched, even "" or " t ". A
    // submission keeps a null intent but leaves out absent optional fields. For an action,
    // feedback made only of white space, the ideographic space included, is dropped, yet " more
    // light " keeps its outer spaces. Empty decisions or overrides, and those of the wrong JSON
    // kind, are left out of extra without an error.
    const Case cases[] = {
        {"list", "skill_list_skills", {{"x", 1}}, "admin_skills", none},
        {"task assets", "skill_task_assets", {{"taskId", "t1"}, {"task_id", "no"}}, "task_assets", {{"task_id", "t1"}}},
        {"scenes", "skill_scenes", {{"skill", "s"}}, "scenes", {{"skill", "s"}}},
        {"ui", "skill_ui", {{"skill", ""}}, "ui", {{"skill", ""}}},
        {"status empty id", "skill_status", {{"taskId", ""}}, "status", {{"task_id", ""}}},
        {"artifacts", "skill_artifacts", {{"taskId", " t "}}, "artifacts", {{"task_id", " t "}}},
        {"limit 200", "skill_mytasks", {{"limit", 200}}, "mytasks", {{"limit", 200}}},
        {"limit 1", "skill_mytasks", {{"limit", 1}}, "mytasks", {{"limit", 1}}},
        {"limit 201", "skill_mytasks", {{"limit", 201}}, "mytasks", none},
        {"limit 0", "skill_mytasks", {{"limit", 0}}, "mytasks", none},
        {"limit -3", "skill_mytasks", {{"limit", -3}}, "mytasks", none},
        {"limit null", "skill_mytasks", {{"limit", nullptr}}, "mytasks", none},
        {"no limit", "skill_mytasks", none, "mytasks", none},
        {"submit minimal",
         "skill_submit",
         {{"request", {{"skill", "k"}, {"mode", "m"}, {"intent", nullptr}, {"project_id", "ignored"}}}},
         "submit",
         {{"skill", "k"}, {"mode", "m"}, {"intent", nullptr}}},
        {"submit full",
         "skill_submit",
         {{"request",
           {{"skill", "k"},
            {"mode", "m"},
            {"intent", {{"a", 1}}},
            {"imageModel", ""},
            {"llmModel", "l"},
            {"projectId", "p"},
            {"referenceImages", Json::array()}}}},
         "submit",
         {{"skill", "k"},
          {"mode", "m"},
          {"intent", {{"a", 1}}},
          {"image_model", ""},
          {"llm_model", "l"},
          {"project_id", "p"},
          {"reference_images", Json::array()}}},
        {"submit positional",
         "skill_submit",
         {{"request", Json::array({"k", "m", 3, nullptr, nullptr, nullptr, Json::array({"r"})})}},
         "submit",
         {{"skill", "k"}, {"mode", "m"}, {"intent", 3}, {"reference_images", {"r"}}}},
        {"action minimal",
         "skill_action",
         {{"action", "go"},
          {"taskId", "t"},
          {"feedback", " \t\u3000"},
          {"from_step", "s"},
          {"rerun_step", "s"},
          {"intent_overrides", {{"a", 1}}},
          {"decisions", Json::array()},
          {"intentOverrides", Json::object()}},
         "action",
         {{"action", "go"}, {"extra", {{"task_id", "t"}}}}},
        {"action dropped kinds",
         "skill_action",
         {{"action", "go"}, {"taskId", "t"}, {"decisions", Json::object()}, {"intentOverrides", Json::array({1})}},
         "action",
         {{"action", "go"}, {"extra", {{"task_id", "t"}}}}},
        {"action full",
         "skill_action",
         {{"action", ""},
          {"taskId", "t"},
          {"feedback", " more light "},
          {"fromStep", "s2"},
          {"rerunStep", "\u00a0s3"},
          {"intentOverrides", {{"tone", "warm"}}},
          {"decisions", Json::array({Json::object()})}},
         "action",
         {{"action", ""},
          {"extra",
           {{"task_id", "t"},
            {"feedback", " more light "},
            {"from_step", "s2"},
            {"rerun_step", "\u00a0s3"},
            {"intent_overrides", {{"tone", "warm"}}},
            {"decisions", Json::array({Json::object()})}}}}},
    };
    // Several rows share one route, for example the seven limit rows on mytasks, so each payload
    // has to be read before the next row runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = app->invoke(c.command, c.args);
        // Stops the test at the first failed command, because the payload check after it would
        // otherwise look at a call that may never have been made.
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(sent_to_skill(c.skill), c.payload);
    }
    // Checked once after the loop, so it covers the calls of every row.
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}

// There is no login here, yet the texts are about arguments. Arguments are therefore read before
// the login gate, and the fake sees no request at all.
TEST_F(SkillsTest, ArgumentErrorsSendNothing) {
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // A wrong type is reported before a missing field: with mode "m" and imageModel 3, the text
    // names the integer and not the absent skill. With two wrong types the first key in sorted
    // order wins, so referenceImages is reported ahead of skill. Intent may be null but not
    // absent, and the positional form needs all seven elements, so three are refused.
    const Case cases[] = {
        {"skill_mytasks",
         {{"limit", 2.5}},
         "invalid args `limit` for command `skill_mytasks`: invalid type: floating point `2.5`, expected i64"},
        {"skill_mytasks",
         {{"limit", "3"}},
         "invalid args `limit` for command `skill_mytasks`: invalid type: string \"3\", expected i64"},
        {"skill_action",
         {{"taskId", "t"}},
         "invalid args `action` for command `skill_action`: command skill_action missing required key action"},
        {"skill_submit",
         {{"request", {{"skill", "k"}, {"mode", "m"}}}},
         "invalid args `request` for command `skill_submit`: missing field `intent`"},
        {"skill_submit",
         {{"request", {{"mode", "m"}, {"imageModel", 3}}}},
         "invalid args `request` for command `skill_submit`: invalid type: integer `3`, expected a string"},
        {"skill_submit",
         {{"request", {{"referenceImages", "r"}, {"skill", 1}}}},
         "invalid args `request` for command `skill_submit`: invalid type: string \"r\", expected a sequence"},
        {"skill_submit",
         {{"request", {{"skill", "k"}, {"mode", "m"}, {"intent", 1}, {"referenceImages", {1}}}}},
         "invalid args `request` for command `skill_submit`: invalid type: integer `1`, expected a string"},
        {"skill_submit",
         {{"request", Json::array({"k", "m", 1})}},
         "invalid args `request` for command `skill_submit`: invalid length 3, expected struct SkillSubmitRequest "
         "with 7 elements"},
        {"skill_submit",
         {{"request", "k"}},
         "invalid args `request` for command `skill_submit`: invalid type: string \"k\", expected struct "
         "SkillSubmitRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto reply = app->invoke(c.command, c.args);
        EXPECT_FALSE(reply.ok);
        // An error arrives as a JSON string, so it is parsed first to compare plain text without
        // quotes and escapes.
        EXPECT_EQ(Json::parse(reply.json), c.expected);
    }
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// Goes through three states in order: no session, a session that cannot reach the relay, and a
// full login. The first two must leave the request count at zero.
TEST_F(SkillsTest, LoginGateAndRelayTexts) {
    EXPECT_EQ(call("skill_list_skills"), "error: 请先登录账号。Login required.");
    EXPECT_EQ(fake.server().request_count(), 0u);
    relay::RelaySession session;
    session.session_id = "s1";
    relay::set_relay_session(session);  // a session, but no transport key: no context
    EXPECT_EQ(call("skill_status", {{"taskId", "t"}}), "error: relay server not available");
    EXPECT_EQ(fake.server().request_count(), 0u);

    // Replaces the half-filled session from above; from here on the calls reach the server.
    login();
    const std::string path = "/api/relay/skill/status";
    // A queued reply serves one call on this path, so each enqueue is paired with the call right
    // after it. The body has a space after its comma and the result has none, which shows that the
    // reply is parsed and written again.
    fake.server().enqueue("POST", path, Reply::text(200, R"(["a", "b"])", "application/json"));
    EXPECT_EQ(call("skill_status", {{"taskId", "t"}}), R"(["a","b"])");
    fake.server().enqueue("POST", path, Reply::empty(200));
    // Only the start is compared, because the rest is the JSON parser's own wording.
    EXPECT_TRUE(call("skill_status", {{"taskId", "t"}}).starts_with("error: parse skill status response: "));
    fake.server().enqueue("POST", path, Reply::json(500, Json{{"error", "boom"}}));
    EXPECT_EQ(call("skill_status", {{"taskId", "t"}}), "error: [500] boom");
    // A dropped connection is reported as a request failure, with a different prefix from an
    // unreadable body or an error status.
    fake.server().enqueue("POST", path, Reply::hang_up());
    EXPECT_TRUE(call("skill_status", {{"taskId", "t"}}).starts_with("error: skill status request: "));
}
