// The error texts of the AI layer, the interface's defaults, and the two providers that only refuse.
#include <gtest/gtest.h>

#include "ai/error.h"
#include "ai/providers/autodl.h"
#include "ai/providers/comfyui.h"
#include "ai/providers/siliconflow/provider.h"
#include "ai/registry.h"
#include "ai_fixture.h"

namespace {

using ai::AiError;
using ai::AiErrorKind;

// Each kind contributes a fixed prefix and the text follows it unchanged. The last case has an
// empty text and still keeps the prefix with its colon and blank, "Task failed: ".
TEST(AiError, MessageIsThePrefixAndTheText) {
    const std::pair<AiError, std::string> cases[] = {
        {{AiErrorKind::Provider, "x"}, "Provider error: x"},
        {{AiErrorKind::Network, "x"}, "Network error: x"},
        {{AiErrorKind::Image, "x"}, "Image processing error: x"},
        {{AiErrorKind::Json, "x"}, "JSON error: x"},
        {{AiErrorKind::Io, "x"}, "IO error: x"},
        {{AiErrorKind::InvalidRequest, "x"}, "Invalid request: x"},
        {{AiErrorKind::ModelNotSupported, "x"}, "Model not supported: x"},
        {{AiErrorKind::TaskNotFound, "x"}, "Task not found: x"},
        {{AiErrorKind::TaskFailed, ""}, "Task failed: "},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), message);
}

// The three providers share the interface's refusal, which differs between them only by the
// identifier put into the text. The address given to SiliconFlow needs no server behind it, as
// submitting and polling are both refused.
TEST(ProviderDefaults, ProvidersWithoutTasksRefuseSubmitAndPoll) {
    ai_test::PrintedLines printed;
    const std::vector<ai::SharedProvider> providers = {
        std::make_shared<ai::AutoDlProvider>(), std::make_shared<ai::ComfyUiProvider>(),
        std::make_shared<ai::SiliconFlowProvider>("http://127.0.0.1:9", printed.printer())};
    for (const auto& provider : providers) {
        SCOPED_TRACE(provider->id());
        EXPECT_FALSE(provider->supports_resumable());
        EXPECT_TRUE(provider->list_models().empty());
        // An empty request is enough here, since the refusal does not depend on what the request
        // holds.
        auto submitted = provider->submit_task({});
        // This must stop the test on success, because error() may only be read when the result
        // holds no value.
        ASSERT_FALSE(submitted);
        EXPECT_EQ(submitted.error().message(),
                  "Provider error: Provider '" + provider->id() + "' does not support resumable task submission");
        auto polled = provider->poll_task("t1", json::Value{{"k", 1}});
        ASSERT_FALSE(polled);
        EXPECT_EQ(polled.error(),
                  AiError::provider("Provider '" + provider->id() + "' does not support resumable task polling"));
    }
}

// Both providers override the outcome of generate with a refusal of their own, and the stream has
// to end with the same error.
TEST(ProviderDefaults, RefusalsOfAutoDlAndComfyUiAlsoEndTheirStreams) {
    struct Case {
        ai::SharedProvider provider;
        AiError refusal;
    };
    const Case cases[] = {
        {std::make_shared<ai::AutoDlProvider>(),
         AiError::invalid_request("AutoDL 视频仅经 relay 通道生成（需要登录）")},
        {std::make_shared<ai::ComfyUiProvider>(), AiError::provider("ComfyUI voice generation uses dedicated command")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider->id());
        // Storing a key succeeds even on a provider that cannot generate, so setting keys needs no
        // special case for these two.
        ASSERT_TRUE(c.provider->set_api_key(""));
        EXPECT_EQ(c.provider->generate({.model = c.provider->id() + "/x"}).error(), c.refusal);
        // Counts the pieces handed to the callback. A refusal must come back as the error alone
        // and not as a piece of content.
        int chunks = 0;
        EXPECT_EQ(c.provider->generate_stream({}, [&](std::string) { ++chunks; }).error(), c.refusal);
        EXPECT_EQ(chunks, 0);
    }
}

// A provider whose generate answers what it is told, to show the default stream on it.
class Scripted final : public ai::AiProvider {
  public:
    // The answer is fixed at construction and generate returns a copy of it, so one instance can
    // be asked repeatedly with the same outcome.
    explicit Scripted(ai::AiResult<ai::ProviderResponse> answer) : answer_(std::move(answer)) {}
    std::string id() const override { return "scripted"; }
    bool supports_model(std::string_view) const override { return false; }
    std::any as_any() override { return self_as_any(this); }
    ai::AiResult<void> set_api_key(std::string) override { return {}; }
    bool supports_resumable() const override { return false; }
    ai::AiResult<ai::ProviderResponse> generate(ai::ProviderRequest) override { return answer_; }

  private:
    ai::AiResult<ai::ProviderResponse> answer_;
};

// The default stream is built on generate: the finished content arrives as one piece and is also
// the return value. For "video" that means one chunk "video", while the last frame's address is
// not passed to the callback.
TEST(ProviderDefaults, StreamHandsTheWholeContentOverOnceUnlessEmpty) {
    std::vector<std::string> chunks;
    auto collect = [&](std::string piece) { chunks.push_back(std::move(piece)); };
    Scripted whole(ai::ProviderResponse{.content = "video", .last_frame_url = "frame"});
    EXPECT_EQ(whole.generate_stream({}, collect).value(), "video");
    EXPECT_EQ(chunks, std::vector<std::string>{"video"});

    // Cleared once for both providers that follow, so the final check proves that neither empty
    // content nor an error produced a chunk.
    chunks.clear();
    Scripted empty(ai::ProviderResponse{});
    EXPECT_EQ(empty.generate_stream({}, collect).value(), "");
    Scripted failing(std::unexpected(AiError::provider("down")));
    EXPECT_EQ(failing.generate_stream({}, collect).error(), AiError::provider("down"));
    EXPECT_TRUE(chunks.empty());
}

// The cast gives access to members that only the concrete provider has, here the base address of
// ComfyUI.
TEST(ProviderDefaults, AsAnyGivesTheConcreteProvider) {
    ai::ProviderRegistry registry = ai::build_registry({});
    auto comfy = ai::provider_cast<ai::ComfyUiProvider>(registry.provider("comfyui"));
    ASSERT_TRUE(comfy);
    // Before the first set there is no address at all, which differs from the empty address stored
    // next.
    EXPECT_FALSE(comfy->base_url());
    comfy->set_base_url("");
    EXPECT_EQ(comfy->base_url(), "") << "an empty address is stored too";
    comfy->set_base_url("http://127.0.0.1:8188");
    // The provider is looked up a second time to show that the cast refers to the registered
    // object: a change made through the first pointer is visible here.
    EXPECT_EQ(ai::provider_cast<ai::ComfyUiProvider>(registry.provider("comfyui"))->base_url(),
              "http://127.0.0.1:8188");
    // A provider of another type gives a null pointer, and so does a null input, so callers can
    // test the result alone.
    EXPECT_FALSE(ai::provider_cast<ai::ComfyUiProvider>(registry.provider("volc")));
    EXPECT_FALSE(ai::provider_cast<ai::ComfyUiProvider>(nullptr));
}

}  // namespace
