#include <gtest/gtest.h>

#include "lib/tables.h"
#include "test_rows.h"

using app_lib::product_dispatcher;

namespace {

fw::Request request_for(std::string name, bool* replied) {
    fw::Request request;
    request.cmd = std::move(name);
    request.responder = fw::Responder([replied](fw::InvokeReply) { *replied = true; });
    return request;
}

}  // namespace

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

TEST(Dispatcher, ProductRowsFollowTheCommandTable) {
    // Kind and owner of every command that exists so far, as the command table gives them.
    struct Row {
        const char* name;
        app_lib::CommandKind kind;
        int owner;
    };
    using K = app_lib::CommandKind;
    const Row expected[] = {
        {"frontend_ready", K::Sync, 1},
        {"exit_app", K::Sync, 1},
        {"get_recent_logs", K::Sync, 1},
        {"clear_logs", K::Sync, 1},
        {"set_current_project_log_dir", K::Sync, 1},
        {"clear_current_project_log_dir", K::Sync, 1},
        {"get_runtime_system_info", K::Sync, 1},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        const auto* spec = product_dispatcher().find(row.name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->kind, row.kind);
        EXPECT_EQ(spec->owner, row.owner);
    }
    for (const auto& spec : product_dispatcher().commands()) {
        SCOPED_TRACE(spec.name);
        EXPECT_GE(spec.name.size(), 5u);
        EXPECT_LE(spec.name.size(), 34u);
        EXPECT_TRUE(spec.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos);
    }
}

TEST(Dispatcher, GrantedButUnknownNameIsNotFound) {
    // A table that grants a name the dispatcher lacks: the framework answers "not found".
    auto dispatcher = std::make_shared<app_lib::Dispatcher>(std::vector<app_lib::CommandSpec>{});
    auto context = std::make_shared<fw::ApplicationContext>(context::build_generated_context());
    context->permissions = context::build_permission_tables({"granted_only"});
    auto options = test_support::HeadlessApp::default_options();
    options.context = context;
    options.command_handler = [dispatcher](fw::Request request) { return dispatcher->dispatch(std::move(request)); };
    test_support::HeadlessApp app(options);
    auto reply = app.invoke("granted_only");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Command granted_only not found")");
}
