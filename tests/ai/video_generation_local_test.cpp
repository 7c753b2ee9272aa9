// Video generation without a login, through the real command road: the provider the model string
// selects runs the generation to its end against the fake Ark and the fake SiliconFlow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/uuid.h"
#include "fakes/ark/fake_ark.h"
#include "fakes/siliconflow/fake_siliconflow.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using Json = nlohmann::json;

namespace {

// Sends generate_video and set_api_key to a headless app whose provider addresses point at local
// fakes. A test sets keys, sends a request through generate, then compares both the reply and the
// bodies the fakes recorded. The app reads its options when it is built, so the constructor fills
// them in first. The fakes and the app live for one test, so task numbers start afresh in each
// test but run on within it.
class LocalVideoTest : public ::testing::Test {
  protected:
    LocalVideoTest() {
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        auto options = test_support::HeadlessApp::default_options();
        options.ai_providers.ark_base_url = ark.base_url();
        options.ai_providers.siliconflow_base_url = siliconflow.base_url();
        // These tests run on real time, so the wait between polls is cut to one millisecond.
        options.ai_providers.ark_poll_interval = std::chrono::milliseconds(1);
        options.ai_providers.print_line = [](std::string_view) {};
        app = std::make_unique<test_support::HeadlessApp>(options);
    }

    // The reply as its JSON, or {"error": text}.
    Json generate(Json request) {
        // Success and failure both come back as JSON text. A failure is a bare string, wrapped
        // here so that a table can hold either outcome as one Json value.
        auto reply = app->invoke("generate_video", {{"request", std::move(request)}});
        Json value = Json::parse(reply.json);
        return reply.ok ? value : Json{{"error", value}};
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    void set_key(const std::string& provider, const std::string& key) {
        ASSERT_TRUE(app->invoke("set_api_key", {{"provider", provider}, {"apiKey", key}}).ok);
    }
    static Json request(std::string model) {
        return {{"model", std::move(model)},
                {"prompt", "a cat"},
                {"resolution", "720p"},
                {"aspect_ratio", "16:9"},
                {"duration", 5}};
    }

    // Members are destroyed in reverse order: the app goes first, while the fakes and its data
    // folder still exist.
    test_support::TempDir folder;
    fakes::FakeArk ark;
    fakes::FakeSiliconFlow siliconflow;
    std::unique_ptr<test_support::HeadlessApp> app;
};

}  // namespace

TEST_F(LocalVideoTest, ProviderChosenByModelString) {
    // Both keys are set up front, so no case can fail merely for want of a key.
    set_key("volc", "ark-key");
    set_key("siliconflow", "sf-key");
    struct Case {
        const char* name;
        std::string model;
        Json expected;          // without "task_id"
        std::string ark_model;  // the model the fake Ark was sent; empty: nothing sent to it
    };
    // Order matters: only cases that reach Ark use up a task number, so the third case gets task-1
    // and the sixth task-4. Of the models sent to Ark, only those starting with "volc/" lose their
    // prefix. The SiliconFlow case expects the prompt from request() as its address.
    const Case cases[] = {
        {"AutoDL refuses",
         "autodl/wan-2.1",
         {{"error", "Invalid request: AutoDL 视频仅经 relay 通道生成（需要登录）"}},
         ""},
        {"ComfyUI refuses",
         "comfyui/flow",
         {{"error", "Provider error: ComfyUI voice generation uses dedicated command"}},
         ""},
        {"Volcano Engine prefix",
         "volc/doubao-seedance-pro",
         {{"video_url", ark.video_url("task-1")}},
         "doubao-seedance-pro"},
        {"model test", "doubao-seedance-lite", {{"video_url", ark.video_url("task-2")}}, "doubao-seedance-lite"},
        {"unknown prefix goes to the default",
         "xai/grok-video-1",
         {{"video_url", ark.video_url("task-3")}},
         "xai/grok-video-1"},
        {"prefixes are case-sensitive", "Volc/x", {{"video_url", ark.video_url("task-4")}}, "Volc/x"},
        {"chat reply as the address", "siliconflow/Qwen", {{"video_url", "a cat"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sent_before = ark.submitted_bodies().size();
        Json reply = generate(request(c.model));
        if (reply.contains("task_id")) {
            auto id = reply["task_id"].get<std::string>();
            // The id differs from run to run, so its form is checked instead. Character 14 of the
            // 8-4-4-4-12 layout (8 + 1 + 4 + 1) is the version digit, 4 for a random UUID.
            EXPECT_EQ(parse_uuid(id), id);
            EXPECT_EQ(id[14], '4');
            reply.erase("task_id");
        }
        // With the id removed this is an exact match, so an unexpected member such as a null
        // last_frame_url would fail.
        EXPECT_EQ(reply, c.expected);
        auto bodies = ark.submitted_bodies();
        if (c.ark_model.empty()) {
            // A refused model, or one meant for SiliconFlow, must leave Ark's count unchanged.
            EXPECT_EQ(bodies.size(), sent_before);
        } else {
            ASSERT_EQ(bodies.size(), sent_before + 1);
            EXPECT_EQ(bodies.back()["model"], c.ark_model);
        }
    }
    ASSERT_FALSE(siliconflow.request_bodies().empty());
    EXPECT_EQ(siliconflow.request_bodies().back()["model"], "Qwen");
}

TEST_F(LocalVideoTest, RequestReachesTheProviderAsGiven) {
    // The key in the request is for the relay; the provider has none of its own yet.
    Json with_key = request("volc/m");
    with_key["volc_api_key"] = "k";
    test_support::LogCapture logs;
    EXPECT_EQ(generate(with_key), (Json{{"error", "Invalid request: Missing API key for volc"}}));
    EXPECT_TRUE(logs.contains("Generating video with model: volc/m"));
    EXPECT_TRUE(ark.submitted_bodies().empty());

    // The key takes effect in the running app; no new app is built.
    set_key("volc", "ark-key");
    Json full = request("volc/m");
    full["duration"] = -1;
    full["reference_images"] = {"https://x/a.png"};
    // The first poll already reports success, here with a last frame address that must appear in
    // the reply.
    ark.script_polls({{{"status", "succeeded"}, {"content", {{"video_url", "v"}, {"last_frame_url", "f"}}}}});
    Json reply = generate(full);
    reply.erase("task_id");
    EXPECT_EQ(reply, (Json{{"video_url", "v"}, {"last_frame_url", "f"}}));
    ASSERT_EQ(ark.submitted_bodies().size(), 1u);
    const Json body = ark.submitted_bodies()[0];
    EXPECT_EQ(body["duration"], -1);
    EXPECT_EQ(body["resolution"], "720p");
    EXPECT_EQ(body["ratio"], "16:9");
    // Two parts: the prompt text and the one reference image.
    EXPECT_EQ(body["content"].size(), 2u) << body.dump();

    ark.script_polls({{{"status", "failed"}, {"error", {{"code", "QuotaExceeded"}, {"message", "quota"}}}}});
    // The error shows the task's message and not its code.
    EXPECT_EQ(generate(request("volc/m")), (Json{{"error", "Task failed: quota"}}));
}
