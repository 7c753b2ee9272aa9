// The registry: which provider a model string selects, the default, the model list, building once.
#include <gtest/gtest.h>

#include <thread>

#include "ai/providers/autodl.h"
#include "ai/providers/comfyui.h"
#include "ai/registry.h"
#include "support/log_capture.h"

namespace {

// A model is matched by a provider's identifier followed by a slash, in exact case, so "volc/"
// selects volc while "volc" and "VOLC/x" select nothing. Names beginning with "doubao-seedance"
// reach volc without the prefix; one letter less, "doubao-seedanc", is not enough.
TEST(ProviderRegistry, SelectionTable) {
    const ai::ProviderRegistry registry = ai::build_registry({});
    struct Case {
        const char* model;
        const char* selected;  // nullptr: none (the video command then takes the default)
    };
    const Case cases[] = {
        {"volc/doubao-seedance-1-0-pro", "volc"},
        {"volc/", "volc"},
        {"doubao-seedance", "volc"},
        {"doubao-seedance-1-0-lite-i2v", "volc"},
        {"siliconflow/Qwen/Qwen2.5-7B-Instruct", "siliconflow"},
        {"comfyui/voice", "comfyui"},  // by its identifier, though its model test accepts nothing
        {"autodl/wan2.1", "autodl"},
        {"volc", nullptr},
        {"autodl", nullptr},
        {"doubao-seedanc", nullptr},
        {"VOLC/x", nullptr},
        {"Siliconflow/x", nullptr},
        {"/volc", nullptr},
        {"openai/gpt", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The lookup itself never falls back to the default, so a null result stays visible to the
        // caller.
        auto provider = registry.find_provider_for_model(c.model);
        if (c.selected) {
            ASSERT_TRUE(provider);
            EXPECT_EQ(provider->id(), c.selected);
        } else {
            EXPECT_FALSE(provider);
        }
    }
    // The default is asked for separately and does not depend on the lookups above.
    ASSERT_TRUE(registry.default_provider());
    EXPECT_EQ(registry.default_provider()->id(), "volc");
}

TEST(ProviderRegistry, DefaultRegistryListsNoModels) {
    EXPECT_TRUE(ai::build_registry({}).collect_provider_models().empty());
}

// The default is remembered by identifier. With autodl, comfyui and autodl registered in turn, the
// third call replaces the first provider, and both the default and the lookup by identifier then
// give the new object.
TEST(ProviderRegistry, EmptyRegistryHasNoDefaultAndReplacingKeepsTheDefault) {
    ai::ProviderRegistry registry;
    EXPECT_FALSE(registry.default_provider());
    EXPECT_FALSE(registry.find_provider_for_model("autodl/x"));

    auto first = std::make_shared<ai::AutoDlProvider>();
    auto second = std::make_shared<ai::AutoDlProvider>();
    registry.register_provider(first);
    registry.register_provider(std::make_shared<ai::ComfyUiProvider>());
    registry.register_provider(second);
    EXPECT_EQ(registry.default_provider(), second) << "the default stays the first id, now the new provider";
    EXPECT_EQ(registry.provider("autodl"), second);
}

// Four threads ask for the registry at the same time. Equal addresses show that they share one
// object, and the log shows that the building ran once, since a second run would repeat its lines.
TEST(ProviderRegistry, BuiltOnceAtFirstUseWithOneLinePerProvider) {
    test_support::LogCapture logs;
    ai::AiProviders providers;
    EXPECT_TRUE(logs.events().empty()) << "nothing is built before the first use";
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<const ai::ProviderRegistry*> seen(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { seen[i] = &providers.registry(); });
    for (auto& thread : threads)
        thread.join();
    for (auto* registry : seen)
        EXPECT_EQ(registry, &providers.registry());
    // Only events with the AI layer's target are compared, in the order they were logged. That is
    // also the order of registration, which is why volc is the default.
    std::vector<std::string> lines;
    for (const auto& event : logs.events()) {
        if (event.target == "app_lib::ai")
            lines.push_back(event.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Registering AI provider: volc", "Registering AI provider: siliconflow",
                                               "Registering AI provider: comfyui", "Registering AI provider: autodl"}));
}

}  // namespace
