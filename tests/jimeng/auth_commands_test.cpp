// Sign-in: the state query, the challenge, and the wait and sign-out with their event.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/auth_commands.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::ToolRoot;

// Gives both outcomes as one string: the state's JSON on success, the error's IPC text on failure.
// A failed query then shows up as a readable mismatch instead of reading a state that is not
// there.
std::string state_of(const ToolRoot& root) {
    auto state = query_jimeng_auth_state(root.paths(), {});
    return state ? to_json_text(*state) : jimeng_error_to_ipc_string(state.error());
}

// The envelope is put together as plain text, and json::Value(...).dump() then turns it into a
// quoted JSON string. With data {"loggedIn":false} the rule's stdout becomes
// "{\"ok\":true,\"data\":{\"loggedIn\":false}}". Without that escaping, the inner quotes would end
// the string early and break the script file.
std::string status_rule(const char* data) {
    return std::string(R"({"prefix":["auth","status"],"stdout":)") +
           json::Value(std::string(R"({"ok":true,"data":)") + data + "}").dump() + "}";
}

TEST(AuthState, FromTheStatusAndAccountRuns) {
    ToolRoot bare;
    EXPECT_EQ(state_of(bare), R"({"installed":false,"loggedIn":false})");
    // Asking for the state must not create the tool's root directory.
    EXPECT_FALSE(std::filesystem::exists(bare.paths().root));

    struct Case {
        const char* name;
        std::string rules;
        const char* state;
        // Runs of the tool expected: 1 when the status settles it, 2 when a logged-in status leads
        // on to the account run.
        std::size_t runs;
    };
    // Only a JSON true counts as logged in, so the text "true" reads as false and the account is
    // not asked. An expiry that is a number is dropped, while an empty text is kept. A null
    // account stays in the reply as null, but a failed account run leaves the member out.
    const Case cases[] = {
        {"logged in as a text", status_rule(R"({"loggedIn":"true","expiresAt":"soon"})"),
         R"({"installed":true,"loggedIn":false,"expiresAt":"soon"})", 1},
        {"numeric expiry", status_rule(R"({"loggedIn":false,"expiresAt":5})"), R"({"installed":true,"loggedIn":false})",
         1},
        {"account null",
         status_rule(R"({"loggedIn":true,"expiresAt":""})") +
             R"(,{"prefix":["auth","account"],"stdout":"{\"ok\":true,\"data\":null}"})",
         R"({"installed":true,"loggedIn":true,"expiresAt":"","account":null})", 2},
        {"account fails",
         status_rule(R"({"loggedIn":true})") + R"(,{"prefix":["auth","account"],"exit":3,"stderr":"no account"})",
         R"({"installed":true,"loggedIn":true})", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRoot root;
        root.install();
        root.script("{\"rules\":[" + c.rules + "]}");
        test_support::LogCapture log;
        EXPECT_EQ(state_of(root), c.state);
        EXPECT_EQ(root.calls().size(), c.runs);
        auto warnings = log.messages(logging::Level::Warn);
        // The case is picked by its name, so renaming it in the table sends it to the branch that
        // expects no warnings.
        if (std::string_view(c.name) == "account fails")
            EXPECT_EQ(warnings, std::vector<std::string>{"jimeng auth account 失败（登录态仍按 status）: no account"});
        else
            EXPECT_TRUE(warnings.empty());
    }
}

TEST(AuthStart, ChallengeReading) {
    struct Case {
        const char* data;
        const char* reply;
    };
    const Case cases[] = {
        {R"({})", "auth login 未返回设备码（当前可能已是登录态；如需重登请先退出）"},
        {R"({"challenge":"x"})", "auth login 未返回设备码（当前可能已是登录态；如需重登请先退出）"},
        {R"({"challenge":{"deviceCode":"","verificationUri":"https://v"}})",
         R"({"deviceCode":"","verificationUrl":"https://v"})"},
        {R"({"challenge":{"deviceCode":"d","verificationUriComplete":"","verificationUri":"https://v"}})",
         "auth login 未返回授权页地址"},
        {R"({"challenge":{"deviceCode":"d","verificationUriComplete":"https://c","verificationUri":"https://v",)"
         R"("userCode":"","expiresAt":"t"}})",
         R"({"deviceCode":"d","verificationUrl":"https://c","userCode":"","expiresAt":"t"})"},
        {R"({"challenge":{"deviceCode":"d","verificationUri":5}})", "auth login 未返回授权页地址"},
    };
    for (const auto& c : cases) {
        auto start = read_auth_challenge(*json::parse(c.data));
        EXPECT_EQ(start ? to_json_text(*start) : start.error().message(), c.reply) << c.data;
    }
}

class AuthEvents : public ::testing::Test {
  protected:
    AuthEvents() : paths(*resolve_jimeng_paths(app.handle())) {}

    // Keeps the payloads of the auth-changed events in the order they were sent. The list is not
    // cleared between steps, so the counts in the test add up: 1 after the first sign-out, 2 after
    // the wait.
    std::vector<std::string> auth_events() {
        std::vector<std::string> out;
        for (const auto& event : app.backend().events()) {
            if (event.name == kAuthChangedEvent)
                out.push_back(event.payload_json);
        }
        return out;
    }
    // Replaces the rules in the middle of a test. The counts file goes first, so that uses counted
    // under the earlier script do not carry over to the new rules.
    void script(const std::string& rules) {
        std::filesystem::create_directories(paths.state_dir());
        std::filesystem::remove(paths.state_dir() / "script-counts.json");
        test_support::write_file(paths.state_dir() / "script.json", "{\"rules\":[" + rules + "]}");
    }

    // Has to stay above paths: members are initialised in declaration order, and the constructor
    // resolves paths from app.handle().
    test_support::HeadlessApp app;
    JimengPaths paths;
};

TEST_F(AuthEvents, WaitAndLogout) {
    // Without the tool a sign-out still tells the pages.
    auto logout = app.invoke("jimeng_auth_logout");
    EXPECT_TRUE(logout.ok);
    EXPECT_EQ(logout.json, "null");
    EXPECT_EQ(auth_events(), std::vector<std::string>{R"({"loggedIn":false})"});

    // A space and an ideographic space: trimming has to cover Unicode blanks too. The tool is not
    // installed yet, so getting this message shows that the code is checked before the tool is
    // looked for.
    auto blank = app.invoke("jimeng_auth_wait", {{"deviceCode", " \u3000"}});
    // The command fails with a JSON string that itself holds JSON text. Parsing once takes off the
    // outer quoting, and the inner text is compared as a string.
    EXPECT_EQ(*json::parse(blank.json), R"({"kind":"other","code":-5,"message":"deviceCode不能为空"})");

    jimeng_test::install_tool(paths);
    script(status_rule(R"({"loggedIn":false})"));
    auto waited = app.invoke("jimeng_auth_wait", {{"deviceCode", " code-1 "}});
    ASSERT_TRUE(waited.ok) << waited.json;
    EXPECT_EQ(waited.json, R"({"loggedIn":false})");
    // A wait that ends with loggedIn false still sends its event, the second one.
    EXPECT_EQ(auth_events().size(), 2u);

    // The wait outlives its (capped) limit: recoverable, naming the code, and no event.
    jimeng_settings(app.handle())->run_limit_cap = std::chrono::milliseconds(300);
    script(R"({"prefix":["auth","wait"],"sleepMs":10000})");
    auto timed_out = app.invoke("jimeng_auth_wait", {{"deviceCode", " code-2 "}});
    EXPECT_FALSE(timed_out.ok);
    EXPECT_EQ(*json::parse(timed_out.json),
              R"({"kind":"recoverable","message":"等待超时：操作仍在进行（未丢失），可继续用同一 submitId 只读续查",)"
              R"("submitId":"code-2","errorCode":"wait_timeout"})");

    script(R"({"prefix":["auth","logout"],"exit":3,"stderr":"cannot"})");
    EXPECT_FALSE(app.invoke("jimeng_auth_logout").ok);
    // A failed sign-out sends nothing, so the count stays at 2.
    EXPECT_EQ(auth_events().size(), 2u);

    // The log holds the command lines as the tool received them: " code-1 " arrives trimmed, with
    // a limit of 10m.
    std::string log = test_support::read_file(paths.state_dir() / "calls.jsonl");
    EXPECT_NE(log.find(R"("args":["auth","wait","--device-code","code-1","--timeout","10m"])"), std::string::npos);
}

}  // namespace
