// Command rows of generation and provider routing.
#include "ai/registry.h"
#include "commands/ai/provider_settings.h"
#include "lib/tables.h"

namespace app_lib {

std::vector<CommandSpec> generation_commands() {
    namespace ai = commands::ai;
    using Providers = ::ai::AiProviders;
    return {
        async("set_api_key", 6, ai::set_api_key, args::state<Providers>("providers"), args::text("provider"),
              args::text("apiKey")),
        async("set_provider_base_url", 6, ai::set_provider_base_url, args::state<Providers>("providers"),
              args::text("provider"), args::text("baseUrl")),
        async("list_models", 6, ai::list_models, args::state<Providers>("providers")),
    };
}

}  // namespace app_lib
