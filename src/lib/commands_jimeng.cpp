// Command rows of the Jimeng bridge.
#include "core/json/record.h"
#include "jimeng/approval_commands.h"
#include "jimeng/canvas_node_commands.h"
#include "jimeng/component_commands.h"
#include "jimeng/ledger_command.h"
#include "jimeng/operation_commands.h"
#include "jimeng/run_command.h"
#include "lib/tables.h"

namespace app_lib {

namespace {

// Makes the argument descriptor for a handler that takes one structured object: the value under
// the key `params` goes through `json::from_value<T>`. T appears only in the return type, so it
// can't be deduced and each row has to name its struct.
template <typename T>
args::Required<T> params() {
    return args::record<T>("params", &json::from_value<T>);
}

}  // namespace

// The descriptors after a handler fill its parameters by position, so a changed signature needs
// the same change in its row. Most rows with input read one `params` object;
// `jimeng_submit_ledger` and `jimeng_cli_install` read named arguments of their own instead, and a
// caller has to send them in that form.
std::vector<CommandSpec> jimeng_commands() {
    using namespace jimeng;
    return {
        async("jimeng_canvas_ls", 12, jimeng_canvas_ls, args::app()),
        async("jimeng_canvas_create", 12, jimeng_canvas_create, args::app(), params<CanvasCreateParams>()),
        async("jimeng_node_create", 12, jimeng_node_create, args::app(), params<NodeCreateParams>()),
        async("jimeng_node_upscale", 12, jimeng_node_upscale, args::app(), params<NodeUpscaleParams>()),
        async("jimeng_quote", 12, jimeng_quote, args::app(), params<QuoteParams>()),
        async("jimeng_confirm", 12, jimeng_confirm, args::app(), params<ConfirmParams>()),
        async("jimeng_run", 12, jimeng_run, args::app(), params<RunParams>()),
        async("jimeng_submit_ledger", 12, jimeng_submit_ledger, args::app(), args::text("action"),
              args::opt_json("payload")),
        async("jimeng_operation_get", 12, jimeng_operation_get, args::app(), params<OperationGetParams>()),
        async("jimeng_operation_wait", 12, jimeng_operation_wait, args::app(), params<OperationWaitParams>()),
        async("jimeng_cli_install", 12, jimeng_cli_install, args::app(), args::text("version")),
        async("jimeng_cli_remove", 12, jimeng_cli_remove, args::app()),
        async("jimeng_cli_status", 12, jimeng_cli_status, args::app()),
    };
}

}  // namespace app_lib
