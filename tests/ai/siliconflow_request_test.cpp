// The SiliconFlow request body: model prefix, messages, and the sampling values written as null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/providers/siliconflow/chat_records.h"

namespace {

using ai::ProviderRequest;
using ai::siliconflow::build_chat_request;
using ai::siliconflow::serialize_chat_request;

// One leading "siliconflow/" is removed, in exact case and with its slash. A doubled prefix
// therefore loses only the first, and the bare word "siliconflow" stays whole.
TEST(SiliconFlowRequest, ModelPrefixTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"siliconflow/Qwen/Qwen2.5-7B-Instruct", "Qwen/Qwen2.5-7B-Instruct"},
        {"Qwen/Qwen2.5-7B-Instruct", "Qwen/Qwen2.5-7B-Instruct"},
        {"siliconflow", "siliconflow"},
        {"siliconflow/", ""},
        {"SiliconFlow/x", "SiliconFlow/x"},
        {"siliconflow/siliconflow/x", "siliconflow/x"},
    };
    for (const auto& [model, name] : cases)
        EXPECT_EQ(ai::siliconflow::model_name(model), name) << model;
}

// The bodies are compared as text, so field order counts: max_tokens comes before top_p although
// the request lists them the other way round.
TEST(SiliconFlowRequest, GoldenBodies) {
    struct Case {
        const char* name;
        ProviderRequest request;
        bool stream;
        const char* body;
    };
    // JSON has no way to write NaN, so the last case expects null for it, just as for an unset
    // value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Resolution and duration have no place in a chat body and are dropped. An empty system prompt
    // adds no message, just like an unset one, whereas an empty user prompt is still sent. The
    // blanks around " p " are kept.
    const Case cases[] = {
        {"as the video command sends it: nulls and no system message",
         {.model = "siliconflow/m", .prompt = "hi", .resolution = "720p", .duration = 5},
         false,
         R"({"model":"m","messages":[{"role":"user","content":"hi"}],"temperature":null,"max_tokens":null,)"
         R"("top_p":null,"stream":false})"},
        {"empty system prompt and empty prompt",
         {.model = "m", .prompt = "", .system_prompt = ""},
         true,
         R"({"model":"m","messages":[{"role":"user","content":""}],"temperature":null,"max_tokens":null,)"
         R"("top_p":null,"stream":true})"},
        {"system message first, values passed through, a non-finite one as null",
         {.model = "m",
          .prompt = " p ",
          .system_prompt = "be brief",
          .temperature = 0.7,
          .top_p = nan,
          .max_tokens = 512},
         false,
         R"({"model":"m","messages":[{"role":"system","content":"be brief"},{"role":"user","content":" p "}],)"
         R"("temperature":0.7,"max_tokens":512,"top_p":null,"stream":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialize_chat_request(build_chat_request(c.request, c.stream)), c.body);
    }
}

}  // namespace
