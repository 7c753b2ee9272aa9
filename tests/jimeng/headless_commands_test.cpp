// The Jimeng commands through the real start-up, permission check and dispatcher.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/paths.h"
#include "support/headless_app.h"
#include "tool_fixture.h"

namespace {

// One app serves all the steps and they build on each other: the tool is missing at first, is then
// installed, and the run leaves the ledger record that is read afterwards.
TEST(JimengCommandsHeadless, ArgumentsRepliesAndRejections) {
    test_support::HeadlessApp app;
    auto paths = jimeng::resolve_jimeng_paths(app.handle());
    ASSERT_TRUE(paths);

    // Refused before the paths, so the missing tool is never noticed.
    auto refused = app.invoke("jimeng_node_create", {{"params", {{"kind", "Sticker"}}}});
    EXPECT_FALSE(refused.ok);
    // The rejection is a JSON string holding the error's JSON, so one parse gives the text
    // compared here.
    EXPECT_EQ(
        *json::parse(refused.json),
        R"({"kind":"other","code":-5,"message":"kind 不支持: Sticker（支持 [\"image\", \"video\", \"audio\", \"text\", \"element\", \"timeline\"]）"})");
    auto missing = app.invoke("jimeng_canvas_ls");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.json.find("cliMissing"), std::string::npos) << missing.json;

    // Goes under the paths the app itself resolved, so the next call finds the tool without a
    // restart.
    jimeng_test::install_tool(*paths);
    auto listed = app.invoke("jimeng_canvas_ls");
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(listed.json, R"({"args":["canvas","ls"]})");
    auto run = app.invoke("jimeng_run", {{"params", {{"nodeId", "n"}, {"submitId", "s1"}}}});
    ASSERT_TRUE(run.ok) << run.json;
    // The action is accepted with spaces around it and in upper case.
    auto ledger = app.invoke("jimeng_submit_ledger", {{"action", " GET "}, {"payload", {{"submitId", "s1"}}}});
    ASSERT_TRUE(ledger.ok) << ledger.json;
    EXPECT_EQ(json::parse(ledger.json)->at("record").at("status"), "submitted");
    // Sent without a payload, which this action does not need.
    auto prepared = app.invoke("jimeng_submit_ledger", {{"action", "prepare"}});
    EXPECT_TRUE(prepared.ok) << prepared.json;
    auto no_action = app.invoke("jimeng_submit_ledger", fw::Json::object());
    // Raw JSON, outer quotes included: a missing argument is reported as a plain sentence, not as
    // an error object.
    EXPECT_EQ(no_action.json,
              R"("invalid args `action` for command `jimeng_submit_ledger`: command jimeng_submit_ledger missing )"
              R"(required key action")");
}

}  // namespace
