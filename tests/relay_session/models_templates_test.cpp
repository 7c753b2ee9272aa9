// Model switches and lists, and the prompt-template commands on their three roads, through the real
// command road against the fake relay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/ai/model_lists.h"
#include "commands/ai/prompt_templates.h"
#include "relay/session.h"
#include "relay_app_fixture.h"
#include "relay_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

using relay_test::bare_app;

class ModelsTemplatesTest : public relay_test::RelayAppTest {};

}  // namespace

TEST_F(ModelsTemplatesTest, ModelSwitchesKeepTheTextsInFieldOrder) {
    // Without a login a complete call gets the session error, but a call without modelType gets
    // the argument error, so arguments are checked first. Neither reaches the relay.
    EXPECT_EQ(call("get_model_switches", {{"modelType", "image"}}), "error: relay session not logged in");
    EXPECT_EQ(call("get_model_switches"),
              "error: invalid args `modelType` for command `get_model_switches`: command get_model_switches missing "
              "required key modelType");
    EXPECT_EQ(fake.server().request_count(), 0u);

    login();
    struct Case {
        const char* name;
        Json reply;
        std::string expected;
    };
    // Elements that are not strings are dropped and the rest keep their order: "a", 3, null, "b"
    // becomes ["a","b"]. A list of the wrong type, or a reply that is not an object, counts as
    // empty instead of failing. The relay's "models" comes out as "enabled".
    const Case cases[] = {
        {"mixed elements", {{"models", {"a", 3, nullptr, "b"}}}, R"({"enabled":["a","b"],"disabled":[]})"},
        {"disabled only", {{"disabled", {"x"}}}, R"({"enabled":[],"disabled":["x"]})"},
        {"models not an array", {{"models", {{"a", 1}}}, {"disabled", "d"}}, R"({"enabled":[],"disabled":[]})"},
        {"reply an array", Json::array({"a"}), R"({"enabled":[],"disabled":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on_call("/api/relay/models", [&](const fakes::RelayCall&) { return Reply::json(200, c.reply); });
        EXPECT_EQ(call("get_model_switches", {{"modelType", ""}}), c.expected);
        // An empty model type is sent as an empty string, neither left out nor refused.
        EXPECT_EQ(fake.calls_to("/api/relay/models").back().inner["model_type"], "");
    }
}

TEST_F(ModelsTemplatesTest, PublicModelListsNeedNoLogin) {
    fake.set_public_models("video", {"v1", "v2"});
    EXPECT_EQ(call("get_available_video_models"), R"(["v1","v2"])");
    EXPECT_EQ(call("get_available_image_models"), R"(["tarnis/image-1"])");
    // A reply without a model list gives an empty list, whereas an error status, as in the next
    // request, gives the status number and the relay's text.
    fake.server().enqueue("GET", "/api/relay/public/models", Reply::json(200, Json::object()));
    EXPECT_EQ(call("get_available_text_models"), "[]");
    fake.server().enqueue("GET", "/api/relay/public/models", Reply::json(503, Json{{"error", "down"}}));
    EXPECT_EQ(call("get_available_text_models"), "error: [503] down");
    // Calling the function directly returns the bare error text; the "error: " seen elsewhere is
    // added on the command road.
    EXPECT_EQ(commands::ai::get_available_models(bare_app(), "get_available_text_models", "text").error(),
              "relay config not initialized");
}

TEST_F(ModelsTemplatesTest, SignedAndPublicTemplateReads) {
    EXPECT_EQ(call("get_prompt_templates"), "error: not logged in");
    // An app without relay configuration still reports the missing login, so for this command the
    // login check comes before the configuration.
    EXPECT_EQ(commands::ai::get_prompt_templates(bare_app()).error(), "not logged in");
    login();
    ASSERT_TRUE(app->invoke("get_prompt_templates", {{"category", "x"}}).ok);
    auto listed = fake.calls_to("/api/relay/prompt-templates/list");
    ASSERT_EQ(listed.size(), 1u);
    // The inner object has as many members as the channel itself adds, which means the category
    // given to the command was not forwarded.
    EXPECT_EQ(listed[0].inner.size(), relay_test::kChannelMembers.size());

    EXPECT_EQ(call("get_agent_output_type"), R"({"types":[]})");
    EXPECT_EQ(commands::ai::get_agent_output_type(bare_app()).error(), "relay config not initialized");
    fake.server().enqueue("GET", "/api/relay/public/agent-output-type", Reply::text(200, "<html>"));
    EXPECT_TRUE(call("get_agent_output_type").starts_with("error: parse fetch_agent_output_type response: "));
}

TEST_F(ModelsTemplatesTest, PublicAgentTemplatesHaveTheirOwnStatusTest) {
    const std::string path = "/api/relay/public/prompt-templates";
    EXPECT_EQ(call("get_public_agent_templates"), R"({"templates":[]})");
    auto requests = fake.server().requests_to("GET", path);
    ASSERT_EQ(requests.size(), 1u);
    // The category's UTF-8 bytes are percent-encoded one by one, so each Chinese character takes
    // three escapes.
    EXPECT_EQ(requests[0].query, "category=%E6%99%BA%E8%83%BD%E4%BD%93%E6%A8%A1%E6%9D%BF&brand=tarnis");

    struct Case {
        Reply reply;
        std::string expected;
    };
    // 299 passes and 300 does not, which pins the upper end of the accepted range. The error names
    // the status and leaves out the relay's own "x", unlike the "[503] down" form of the model
    // lists. An empty body with status 200 is a parse error, not an empty list.
    const Case cases[] = {
        {Reply::json(299, Json::array()), "[]"},
        {Reply::json(300, Json{{"error", "x"}}), "error: get public prompt-templates status: 300 Multiple Choices"},
        {Reply::json(404, Json{{"error", "x"}}), "error: get public prompt-templates status: 404 Not Found"},
        {Reply::empty(200), "error: parse public prompt-templates: "},
        {Reply::hang_up(), "error: get public prompt-templates request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fake.server().enqueue("GET", path, c.reply);
        auto text = call("get_public_agent_templates");
        // An expected text ending in ": " marks a case where only the start is fixed, because
        // library detail follows it.
        if (c.expected.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
        else
            EXPECT_EQ(text, c.expected);
    }
    // Form encoding: a space becomes '+', so a real '+' must become %2B or it would be read back
    // as a space. '*', '-', '.' and '_' stay as they are, and '~' becomes %7E.
    EXPECT_EQ(commands::ai::public_templates_query("a b*-._~", "x+y"), "category=a+b*-._%7E&brand=x%2By");
}

TEST_F(ModelsTemplatesTest, PromptBaseWritesTwoLinesToStandardError) {
    struct Case {
        const char* name;
        // Unset means the fake gives its own answer, whose base_url is empty; the bare case stops
        // before any request.
        std::optional<Reply> reply;
        bool bare;
        std::string second_line;
    };
    const Case cases[] = {
        {"success", std::nullopt, false, "[promptlib] base url resp: {\"base_url\":\"\"}\n"},
        {"fetch error", Reply::json(500, Json{{"error", "x"}}), false, "[promptlib] fetch err: [500] x\n"},
        {"no context", std::nullopt, true, "[promptlib] relay client err: relay config not initialized\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            fake.server().enqueue("GET", "/api/relay/public/prompt-base", *c.reply);
        // Capturing starts after the reply is queued and ends right after the command, so the
        // exact comparison covers both lines and would catch a third.
        testing::internal::CaptureStderr();
        // The bare app is passed straight to the function, since call goes through the fixture's
        // configured app. The results are dropped because the written text is what is tested.
        if (c.bare)
            (void)commands::ai::get_prompt_base_url(bare_app());
        else
            (void)call("get_prompt_base_url");
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(written, "[promptlib] get_prompt_base_url invoked\n" + c.second_line);
    }
}

TEST_F(ModelsTemplatesTest, TemplateChangesNeedNoLogin) {
    Json args = {{"templateKey", "k1"}, {"name", ""}, {"content", "正文"}, {"category", ""}};
    auto synced = call("sync_prompt_template", args);
    auto calls = fake.calls_to("/api/relay/prompt-templates/sync");
    ASSERT_EQ(calls.size(), 1u) << synced;
    EXPECT_EQ(calls[0].query, "brand=tarnis");
    Json inner = calls[0].inner;
    // The channel adds these three members to the request. With them removed, the rest must equal
    // the four arguments exactly, with templateKey renamed to template_key and the empty texts
    // kept.
    for (const char* channel_key : {"challenge", "device_signature", "device_id"})
        inner.erase(channel_key);
    EXPECT_EQ(inner, (Json{{"template_key", "k1"}, {"name", ""}, {"content", "正文"}, {"category", ""}}));

    ASSERT_TRUE(app->invoke("delete_prompt_template", {{"templateKey", "k1"}}).ok);
    EXPECT_EQ(fake.calls_to("/api/relay/prompt-templates/delete")[0].inner["template_key"], "k1");

    const auto before = fake.server().request_count();
    // An empty category was accepted above, but an absent one is refused, and the unchanged
    // request count shows that this happens before anything is sent.
    args.erase("category");
    EXPECT_EQ(call("sync_prompt_template", args),
              "error: invalid args `category` for command `sync_prompt_template`: command sync_prompt_template "
              "missing required key category");
    EXPECT_EQ(fake.server().request_count(), before);
    // The fake turned down none of the requests, so the sync and the delete were valid for it
    // without a session.
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}
