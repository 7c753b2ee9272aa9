// Command rows of the Jimeng bridge.
#include "core/json/record.h"
#include "jimeng/canvas_node_commands.h"
#include "jimeng/component_commands.h"
#include "lib/tables.h"

namespace app_lib {

std::vector<CommandSpec> jimeng_commands() {
    using namespace jimeng;
    return {
        async("jimeng_canvas_ls", 12, jimeng_canvas_ls, args::app()),
        async("jimeng_canvas_create", 12, jimeng_canvas_create, args::app(),
              args::record<CanvasCreateParams>("params", &json::from_value<CanvasCreateParams>)),
        async("jimeng_node_create", 12, jimeng_node_create, args::app(),
              args::record<NodeCreateParams>("params", &json::from_value<NodeCreateParams>)),
        async("jimeng_node_upscale", 12, jimeng_node_upscale, args::app(),
              args::record<NodeUpscaleParams>("params", &json::from_value<NodeUpscaleParams>)),
        async("jimeng_cli_install", 12, jimeng_cli_install, args::app(), args::text("version")),
        async("jimeng_cli_remove", 12, jimeng_cli_remove, args::app()),
        async("jimeng_cli_status", 12, jimeng_cli_status, args::app()),
    };
}

}  // namespace app_lib
