// Provider keys, the ComfyUI base address and the model list through the real command road.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/providers/comfyui.h"
#include "ai/registry.h"
#include "fakes/ark/fake_ark.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using Json = nlohmann::json;

namespace {

// Runs a headless app against a fake Ark inside the test process. The members are declared in the
// order they depend on each other: destruction runs backwards, so the app goes first, then the
// fake it talks to, then the folder.
class ProviderSettingsTest : public ::testing::Test {
  protected:
    // The data folder is set before the app is built, so the app starts with the variable already
    // pointing into the temporary folder.
    ProviderSettingsTest() : ark(fakes::FakeArkOptions{"k 1"}) {
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        auto options = test_support::HeadlessApp::default_options();
        options.ai_providers.ark_base_url = ark.base_url();
        app = std::make_unique<test_support::HeadlessApp>(options);
    }

    // Folds a reply into one string for comparing: a success gives its raw JSON, such as "null" or
    // "[]", and a failure gives "error: " and the decoded text without JSON quotes.
    std::string call(const std::string& command, Json args = Json::object()) {
        auto reply = app->invoke(command, std::move(args));
        return reply.ok ? reply.json : "error: " + Json::parse(reply.json).get<std::string>();
    }
    ::ai::SharedProvider provider(std::string_view id) {
        // Reads the registry held in the app's state, so tests see the same provider objects that
        // the commands change.
        return app->handle().try_state<::ai::AiProviders>()->registry().provider(id);
    }
    // Whether the fake Ark, which accepts only the key "k 1", takes a task with the stored key.
    bool ark_accepts_stored_key() {
        ::ai::ProviderRequest request;
        request.model = "doubao-seedance-1";
        request.prompt = "p";
        return provider("volc")->submit_task(request).has_value();
    }

    test_support::TempDir folder;
    fakes::FakeArk ark;
    std::unique_ptr<test_support::HeadlessApp> app;
};

}  // namespace

// The cases share one app and run in order. Storing reports "null" for every key, even one that
// ends up empty; whether the key is right shows only when the fake is asked. The last case also
// shows that an empty stored key can be replaced.
TEST_F(ProviderSettingsTest, KeysAreTrimmedOfUnicodeWhiteSpace) {
    struct Case {
        const char* name;
        std::string key;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", "k 1", true},
        {"blanks and line breaks around", " \t\nk 1\r\n", true},
        {"no-break and ideographic spaces", "\u00a0k 1\u3000", true},
        {"white space inside kept", "k  1", false},
        {"white space alone stored empty", " \u2028 ", false},
        {"the second key wins", "k 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("set_api_key", {{"provider", "volc"}, {"apiKey", c.key}}), "null");
        EXPECT_EQ(ark_accepts_stored_key(), c.accepted);
    }
}

// Identifiers are matched exactly, without folding case or trimming: "Volc" and " comfyui" are
// both unknown. The log line appears for them too, and it must name the provider without showing
// the key.
TEST_F(ProviderSettingsTest, UnknownProvidersAreNamedAfterTheLogLine) {
    test_support::LogCapture logs;
    EXPECT_EQ(call("set_api_key", {{"provider", "Volc"}, {"apiKey", "secret-key"}}), "error: Unknown provider: Volc");
    EXPECT_TRUE(logs.contains("Setting API key for provider: Volc"));
    for (const auto& event : logs.events())
        EXPECT_EQ(event.message.find("secret-key"), std::string::npos) << event.message;
    EXPECT_EQ(call("set_provider_base_url", {{"provider", " comfyui"}, {"baseUrl", "x"}}),
              "error: Unknown provider:  comfyui");
    EXPECT_TRUE(logs.contains("Setting base URL for provider:  comfyui"));
    // A missing argument is reported by name, with an error of its own kind instead of the unknown
    // provider text.
    EXPECT_EQ(
        call("set_api_key", {{"provider", "volc"}}),
        "error: invalid args `apiKey` for command `set_api_key`: command set_api_key missing required key apiKey");
}

TEST_F(ProviderSettingsTest, BaseAddressIsStoredOnlyForComfyUi) {
    // This pointer is kept over the commands below, so each read shows what the command stored in
    // the live provider.
    auto comfyui = ::ai::provider_cast<::ai::ComfyUiProvider>(provider("comfyui"));
    ASSERT_TRUE(comfyui);
    EXPECT_EQ(comfyui->base_url(), std::nullopt);
    for (const std::string url : {"http://gpu.local:8188/", ""}) {
        EXPECT_EQ(call("set_provider_base_url", {{"provider", "comfyui"}, {"baseUrl", url}}), "null");
        EXPECT_EQ(comfyui->base_url(), url);
    }
    // The command succeeds for a known provider that keeps no address, and ComfyUI still holds the
    // empty one from the last round of the loop.
    EXPECT_EQ(call("set_provider_base_url", {{"provider", "volc"}, {"baseUrl", "http://x"}}), "null");
    EXPECT_EQ(comfyui->base_url(), "");
    EXPECT_EQ(call("list_models"), "[]");
}
