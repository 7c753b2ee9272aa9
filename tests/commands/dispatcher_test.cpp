/*
 * Checks which command names the dispatcher answers and that its registered rows agree with the
 * command table. Unknown names are first handed straight to the dispatcher, which declines them
 * without replying. The last test goes through a whole app to show who answers then: the
 * framework, with its own "not found" error.
 */
#include <gtest/gtest.h>

#include "command_table.h"
#include "lib/tables.h"
#include "test_rows.h"

using app_lib::product_dispatcher;

namespace {

// Builds a request whose responder only records that it was called. The flag must outlive the
// request, since the responder keeps a bare pointer to it.
fw::Request request_for(std::string name, bool* replied) {
    fw::Request request;
    request.cmd = std::move(name);
    request.responder = fw::Responder([replied](fw::InvokeReply) { *replied = true; });
    return request;
}

}  // namespace

// Names must match exactly: other case, a stray space, a hyphen for the underscore, a missing or
// added letter, and the empty name are all declined. Returning false without a reply leaves the
// answer to the caller.
TEST(Dispatcher, NearMissesAreUnknownAndGetNoReply) {
    const std::string names[] = {"Frontend_ready",    "frontend_ready ",
                                 " frontend_ready",   "frontend-ready",
                                 "FRONTEND_READY",    "exit",
                                 "exit_appx",         "",
                                 "get_recent_log",    "abcdefg",
                                 std::string(40, 'a')};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        bool replied = false;
        EXPECT_FALSE(product_dispatcher().dispatch(request_for(name, &replied)));
        EXPECT_FALSE(replied);
    }
}

// The counts pin the table itself: 50 sync, 117 async and 2 inline rows make 169. Adding or
// removing a command means changing these numbers too.
TEST(Dispatcher, ProductRowsFollowTheCommandTable) {
    EXPECT_EQ(std::size(command_table::kRows), 169u);
    int sync = 0, async = 0, inline_read = 0;
    for (const auto& row : command_table::kRows) {
        // Each comparison adds 0 or 1, so the three sums count the rows of each kind.
        sync += row.kind == command_table::K::Sync;
        async += row.kind == command_table::K::Async;
        inline_read += row.kind == command_table::K::Inline;
    }
    EXPECT_EQ(std::tuple(sync, async, inline_read), std::tuple(50, 117, 2));
    // Runs from the dispatcher to the table: each registered command needs a row with the same
    // kind and owner. A row that has no registered command is not noticed here.
    for (const auto& spec : product_dispatcher().commands()) {
        SCOPED_TRACE(std::string(spec.name));
        const command_table::Row* row = nullptr;
        for (const auto& candidate : command_table::kRows) {
            if (spec.name == candidate.name)
                row = &candidate;
        }
        // An ASSERT, because the row is dereferenced right after.
        ASSERT_NE(row, nullptr) << "registered but not a command of the program";
        EXPECT_EQ(spec.kind, row->kind);
        EXPECT_EQ(spec.owner, row->owner);
    }
    // The shell's own commands all exist.
    for (const char* name :
         {"frontend_ready", "exit_app", "get_recent_logs", "clear_logs", "set_current_project_log_dir",
          "clear_current_project_log_dir", "get_runtime_system_info"}) {
        EXPECT_NE(product_dispatcher().find(name), nullptr) << name;
    }
}

TEST(Dispatcher, GrantedButUnknownNameIsNotFound) {
    // A table that grants a name the dispatcher lacks: the framework answers "not found".
    auto dispatcher = std::make_shared<app_lib::Dispatcher>(std::vector<app_lib::CommandSpec>{});
    // A context of its own, so that replacing the permissions touches no other test.
    auto context = std::make_shared<fw::ApplicationContext>(context::build_generated_context());
    // The name has to be granted, so that the call gets past the permission check and the error
    // comes from the missing command.
    context->permissions = context::build_permission_tables({"granted_only"});
    auto options = test_support::HeadlessApp::default_options();
    options.context = context;
    // The handler passes on the dispatcher's false, which tells the framework that nobody took the
    // request. Capturing the shared pointer by value keeps the dispatcher alive as long as the
    // handler.
    options.command_handler = [dispatcher](fw::Request request) { return dispatcher->dispatch(std::move(request)); };
    test_support::HeadlessApp app(options);
    auto reply = app.invoke("granted_only");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Command granted_only not found")");
}
