// The update check on the real start-up: the relay road against the fake relay after a real login, the
// fallback to the signed manifest, and the two commands through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/update/check.h"
#include "commands/update/log_target.h"
#include "fakes/relay/client_state.h"
#include "fakes/relay/fake_relay.h"
#include "relay/session.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "update_fixture.h"

using namespace commands::update;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

constexpr std::string_view kCheckPath = "/api/relay/updates/check";
// The start of each fallback warning; the relay's own reason follows it.
constexpr std::string_view kFallback = "relay update check failed, falling back to direct: ";

// Runs the check against a fake relay and a published manifest. Each test starts logged out, with
// no answer set for the check and 99.0.0 on the stable channel.
class UpdateCheck : public update_test::ReleaseTest {
  protected:
    // The order matters: the data folder and the relay's address must be set before the
    // application is built, and the current version can be read only once it runs.
    UpdateCheck() {
        fakes::reset_relay_client_state();
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        auto options = test_support::HeadlessApp::default_options();
        options.relay_url = relay.base_url();
        app = std::make_unique<test_support::HeadlessApp>(options);
        check_settings.manifest = settings;
        current = app->handle().context().package.version;
        release.publish(update_test::kBrand, "stable", update_test::manifest_json("99.0.0"));
    }
    // The application goes first, so it is no longer running when the relay client's state is
    // reset.
    ~UpdateCheck() override {
        app.reset();
        fakes::reset_relay_client_state();
    }

    // A failed ASSERT here only leaves this helper; the test itself goes on.
    void login() { ASSERT_TRUE(app->invoke("login", Json{{"username", "demo"}, {"password", "demo"}}).ok); }
    // The handler keeps its own copy of the reply. A later call sets the answer for the checks
    // after it, which lets one test go through many replies.
    void relay_answers(Reply reply) {
        relay.on_call(std::string(kCheckPath), [reply](const fakes::RelayCall&) { return reply; });
    }
    // The reply text, or the rejection.
    std::string check(std::string_view channel = "stable") {
        // Success and rejection both come back as plain text, so a test compares one string and a
        // mismatch shows what happened.
        auto result = check_for_update(app->handle(), channel, check_settings);
        return result ? to_json_text(*result) : result.error();
    }
    // Puts the opening member in front and the running version in place of the first $V. The text
    // must contain $V: without it find() gives npos and replace() throws.
    std::string reply_text(std::string fields) const {
        fields.replace(fields.find("$V"), 2, current);
        return R"({"hasUpdate":)" + fields;
    }
    // The version must match the one the constructor publishes. No downloadToken appears, which
    // tells this reply from a relay reply that carries one.
    std::string from_manifest() const {
        return R"({"hasUpdate":true,"currentVersion":")" + current +
               R"(","latestVersion":"99.0.0","platformUrl":"https://dl.example/app.run","platformSha256":"ab12",)"
               R"("platformSize":1234,"releaseNotesUrl":null,"channel":"stable","updateAllowed":true})";
    }
    // The check's own warnings (the relay's road logs what failed on it under a target of its own).
    std::vector<std::string> warnings() const {
        // The list covers the whole test and is not cleared between checks, so later steps look at
        // back() or at the total.
        std::vector<std::string> own;
        for (const auto& event : logs.events()) {
            if (event.level == logging::Level::Warn && event.target == kLogTarget)
                own.push_back(event.message);
        }
        return own;
    }

    test_support::TempDir folder;
    fakes::FakeRelay relay;
    // Declared after folder and relay, so it is destroyed before them even without the explicit
    // reset.
    std::unique_ptr<test_support::HeadlessApp> app;
    // Read at each check(), so a test can change it after the application has started.
    UpdateCheckSettings check_settings;
    std::string current;
    test_support::LogCapture logs;
};

}  // namespace

// The relay's reply is read leniently: a member that is missing or of another type counts as not
// given, and a missing update_allowed means allowed. None of these replies is a failure, so the
// manifest is not asked.
TEST_F(UpdateCheck, RelayReplyFields) {
    login();
    struct Case {
        const char* name;
        Json reply;
        std::string expected;  // after "hasUpdate"; $V is the current version
    };
    // The members as they stand when the relay gave no values or refused the update.
    const std::string nulls = R"("latestVersion":null,"platformUrl":null,"platformSha256":null,"platformSize":null,)"
                              R"("releaseNotesUrl":null,"channel":"stable")";
    // A refusal drops what came with it: 99.0 and its token do not appear in the result. An empty
    // text is a value and stays, unlike a missing one. Sizes are brought into the unsigned 64-bit
    // range: 1048576.0 becomes 1048576, -5 becomes 0 and 1e30 becomes 18446744073709551615, while
    // the text "1024" gives null. hasUpdate is true only for 99.1, the one allowed version above
    // the current one.
    const Case cases[] = {
        {"empty object", Json::object(), R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":true})"},
        {"not an object", Json::array({1}), R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":true})"},
        {"refused without a reason",
         {{"update_allowed", false}, {"latest_version", "99.0"}, {"download_token", "t"}},
         R"(false,"currentVersion":"$V",)" + nulls +
             R"(,"updateAllowed":false,"updateBlockedReason":"更新功能暂不可用"})"},
        {"refused with an empty reason",
         {{"update_allowed", false}, {"block_reason", ""}},
         R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":false,"updateBlockedReason":""})"},
        {"refused with a reason of another type",
         {{"update_allowed", false}, {"block_reason", 3}},
         R"(false,"currentVersion":"$V",)" + nulls +
             R"(,"updateAllowed":false,"updateBlockedReason":"更新功能暂不可用"})"},
        {"allowed as a text",
         {{"update_allowed", "false"}, {"download_token", ""}},
         R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":true,"downloadToken":""})"},
        {"allowed as 0",
         {{"update_allowed", 0}},
         R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":true})"},
        {"full",
         {{"update_allowed", true},
          {"latest_version", "99.1"},
          {"platform_url", "u"},
          {"platform_sha256", ""},
          {"platform_size", 1048576.0},
          {"release_notes_url", "n"},
          {"download_token", "tok"},
          {"other", 1}},
         R"(true,"currentVersion":"$V","latestVersion":"99.1","platformUrl":"u","platformSha256":"",)"
         R"("platformSize":1048576,"releaseNotesUrl":"n","channel":"stable","updateAllowed":true,"downloadToken":"tok"})"},
        {"negative size",
         {{"platform_size", -5}},
         R"(false,"currentVersion":"$V","latestVersion":null,"platformUrl":null,"platformSha256":null,)"
         R"("platformSize":0,"releaseNotesUrl":null,"channel":"stable","updateAllowed":true})"},
        {"size past the range",
         {{"platform_size", 1e30}},
         R"(false,"currentVersion":"$V","latestVersion":null,"platformUrl":null,"platformSha256":null,)"
         R"("platformSize":18446744073709551615,"releaseNotesUrl":null,"channel":"stable","updateAllowed":true})"},
        {"size as a text",
         {{"platform_size", "1024"}},
         R"(false,"currentVersion":"$V",)" + nulls + R"(,"updateAllowed":true})"},
        {"lower version, values unchanged",
         {{"latest_version", "0.0.1"}, {"platform_url", 5}},
         R"(false,"currentVersion":"$V","latestVersion":"0.0.1","platformUrl":null,"platformSha256":null,)"
         R"("platformSize":null,"releaseNotesUrl":null,"channel":"stable","updateAllowed":true})"},
    };
    // One login serves all the rows; only the relay's answer changes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay_answers(Reply::json(200, c.reply));
        EXPECT_EQ(check(), reply_text(c.expected));
    }
    // An equal version is no update.
    relay_answers(Reply::json(200, {{"latest_version", current}}));
    EXPECT_TRUE(check().starts_with(R"({"hasUpdate":false,)"));

    // Neither a relay answer nor a refusal touched the manifest or wrote a warning.
    EXPECT_EQ(release.server().request_count(), 0u);
    EXPECT_TRUE(warnings().empty());

    // The relay was asked with exactly the check's three members (besides the channel's own).
    auto calls = relay.calls_to(kCheckPath);
    // ASSERT rather than EXPECT, because calls[0] below needs an element.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].inner["channel"], "stable");
    EXPECT_EQ(calls[0].inner["current_version"], current);
    EXPECT_EQ(calls[0].inner["brand"], "tarnis");
    auto posts = relay.server().requests_to("POST", kCheckPath);
    ASSERT_FALSE(posts.empty());
    // The header must be absent, not merely empty of a product name.
    EXPECT_FALSE(posts[0].header("User-Agent"));
}

// The steps share one log and each adds one warning: not logged in, status 500, a reply that is
// not JSON, and the last one where the manifest fails too. That makes the 4 at the end.
TEST_F(UpdateCheck, FallsBackToTheManifest) {
    // Nobody logged in.
    EXPECT_EQ(check(), from_manifest());
    EXPECT_EQ(warnings(), std::vector<std::string>{std::string(kFallback) + "not logged in"});

    // The relay fails with a status.
    login();
    relay_answers(Reply::json(500, {{"error", "boom"}, {"trace_id", "T9"}}));
    EXPECT_EQ(check(), from_manifest());
    // The warning joins the status, the error text and, on a second line, the trace_id.
    EXPECT_EQ(warnings().back(), std::string(kFallback) + "[500] boom\n售后编号：T9");

    // A reply that is not JSON.
    relay_answers(Reply::text(200, "<html>"));
    EXPECT_EQ(check(), from_manifest());
    // Only the start is compared, since the parser's own wording follows.
    EXPECT_TRUE(warnings().back().starts_with(std::string(kFallback) + "parse check_update response: "));

    // Both fail: the manifest's text alone.
    release.server().on("GET", manifest_path(), Reply::text(404, ""));
    // The caller gets the manifest's error; the relay's reason is left to the log.
    EXPECT_EQ(check(), "manifest fetch returned 404 Not Found");
    EXPECT_EQ(warnings().size(), 4u);
}

TEST_F(UpdateCheck, SilentRelayIsBounded) {
    login();
    test_support::Gate never;
    relay.hold_replies(std::string(kCheckPath), never);
    // Set after the login, so it bounds the check alone. The relay never answers, so this half
    // second is what ends the wait.
    check_settings.relay.total_timeout = std::chrono::milliseconds(500);
    auto started = std::chrono::steady_clock::now();
    // A timeout counts as a relay failure like the others and leads to the manifest.
    EXPECT_EQ(check(), from_manifest());
    // Held for good, the relay would keep the check waiting: a minute only bounds a busy machine's slowness.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].starts_with(std::string(kFallback) + "check_update request: ")) << warnings()[0];
    // Releases the held replies before the test body ends.
    never.open();
}

// Without a login the check goes to the manifest. It lists one platform, and that is not the
// running one, so the three platform members are null while the version, even empty, and the notes
// address are passed on.
TEST_F(UpdateCheck, ManifestWithoutThisPlatform) {
    release.publish(
        update_test::kBrand, "beta",
        R"({"version":"","platforms":{"windows-x86_64":{"url":"w","sha256":"s","size":1}},"release_notes_url":"n"})");
    EXPECT_EQ(check("beta"), R"({"hasUpdate":false,"currentVersion":")" + current +
                                 R"(","latestVersion":"","platformUrl":null,"platformSha256":null,)"
                                 R"("platformSize":null,"releaseNotesUrl":"n","channel":"beta","updateAllowed":true})");
}

// Through the dispatcher check_settings plays no part: the relay's address comes from the options
// the application was built with, and the manifest road uses the program's own key.
TEST_F(UpdateCheck, CommandsThroughTheDispatcher) {
    login();
    relay_answers(Reply::json(200, {{"update_allowed", false}, {"block_reason", "维护中"}}));
    auto reply = app->invoke("check_update", Json{{"channel", "stable"}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, R"({"hasUpdate":false,"currentVersion":")" + current +
                              R"(","latestVersion":null,"platformUrl":null,"platformSha256":null,"platformSize":null,)"
                              R"("releaseNotesUrl":null,"channel":"stable","updateAllowed":false,)"
                              R"("updateBlockedReason":"维护中"})");
    // The channel has no default here: a call without it is rejected.
    EXPECT_FALSE(app->invoke("check_update").ok);

    // The program as built trusts no key yet: the manifest road refuses with the no-key message.
    auto tag = app->invoke("check_latest_release_tag");
    EXPECT_FALSE(tag.ok);
    // A rejection also arrives as JSON, so the expected text is dumped to gain its quotes.
    EXPECT_EQ(tag.json, Json("程序未内置更新签名公钥（仍是占位符）——打包前须放入服务器公钥").dump());
}
