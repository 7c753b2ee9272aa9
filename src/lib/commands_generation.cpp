// Command rows of generation and provider routing.
#include "ai/registry.h"
#include "commands/ai/image_generation.h"
#include "commands/ai/image_jobs.h"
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
        async("generate_image", 6, ai::generate_image, args::app(),
              args::record<ai::GenerateRequestDto>("request", ai::read_generate_request)),
        async("submit_generate_image_job", 6, ai::submit_generate_image_job, args::app(),
              args::record<ai::GenerateRequestDto>("request", ai::read_generate_request)),
        async("get_generate_image_job", 6, ai::get_generate_image_job, args::app(), args::state<Providers>("providers"),
              args::text("jobId")),
    };
}

}  // namespace app_lib
