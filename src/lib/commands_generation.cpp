// Command rows of generation and provider routing.
#include "ai/registry.h"
#include "commands/ai/comfy_mirror.h"
#include "commands/ai/image_generation.h"
#include "commands/ai/image_jobs.h"
#include "commands/ai/provider_settings.h"
#include "commands/ai/video_generation.h"
#include "lib/tables.h"

namespace app_lib {

namespace ai = commands::ai;

// Within app_lib the name ai means commands::ai, so the provider registry needs the leading colons
// to be found in the global namespace.
std::vector<CommandSpec> generation_commands() {
    using Providers = ::ai::AiProviders;
    // Kept in a named vector, as further rows are appended below. generate_image and
    // submit_generate_image_job read their request with the same reader, so a change to it alters
    // what both accept.
    std::vector<CommandSpec> rows = {
        async("generate_video", 6, ai::generate_video, args::app(), args::state<Providers>("providers"),
              args::record<ai::GenerateVideoRequestDto>("request", ai::read_generate_video_request)),
        async("video_task_status", 6, ai::video_task_status, args::app(), args::text("taskId")),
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

    // Each entry of the control table becomes a command of its own with one shared body. A new
    // entry there adds a command without a change here, and what sets the commands apart has to
    // come from the entry.
    for (const auto& control : ai::kComfyMirrorControls)
        rows.push_back(async_table_row(control, 6, ai::run_comfy_mirror_control));
    rows.push_back(async("comfy_mirror_run", 6, ai::comfy_mirror_run, args::app(),
                         args::record<ai::ComfyMirrorRunRequest>("request", ai::read_comfy_mirror_run_request)));
    // A missing subfolder and an explicit null look the same to the body: an empty optional.
    // taskId and filename have to be present.
    rows.push_back(async("comfy_mirror_download", 6, ai::comfy_mirror_download, args::app(), args::text("taskId"),
                         args::text("filename"), args::opt_text("subfolder")));
    return rows;
}

}  // namespace app_lib
