// Node run: the record made sure of before the run, and the one update its outcome writes.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/run_command.h"
#include "jimeng/store.h"
#include "jimeng/store_lock.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::outcome;
using jimeng_test::ToolRoot;

// Both steps are dereferenced unchecked, so the text has to be valid JSON that reads as a
// RunParams.
RunParams run_params(std::string_view text) {
    return *json::from_value<RunParams>(*json::parse(text));
}

// Joins the two steps of the command. A refusal while the call is built comes back as the same
// kind of result as a failed run, and in that case node_run is never entered.
Outcome run(const RunParams& params, const ToolRoot& root, const JimengSettings& settings = {}) {
    auto call = node_run_call(params);
    if (!call)
        return std::unexpected(call.error());
    return node_run(params, *call, root.paths(), settings);
}

// Each row starts from the same stored record, runs once and compares what the ledger holds
// afterwards.
TEST(NodeRun, OutcomeWrittenIntoTheRecord) {
    struct Case {
        const char* name;
        // Three cases share this field: nullptr leaves the tool out, "" installs it with its
        // default reply, and other text is the one rule it follows.
        const char* script;  // nullptr: the tool is not installed
        const char* status;
        const char* last_error;  // nullptr: none
        const char* confirmation;
    };
    // Only success, exit 10 and exit 20 move the status; the other failures leave "confirmed", so
    // the same submission can be tried again, but they still replace last_error. The stored
    // confirmation gives way to a new one only when the tool sends it: exit 10 with a minimum of
    // 30 replaces {"x":1}, and exit 10 with plain stderr keeps it.
    const Case cases[] = {
        {"success", "", "submitted", nullptr, R"({"x":1})"},
        {"approval with a minimum",
         R"({"prefix":[],"exit":10,"stdout":"{\"ok\":false,\"creditConfirmation\":{\"minimumCreditCeiling\":30},\"error\":{\"message\":\"approve\"}}"})",
         "pendingApproval", "approve", R"({"minimumCreditCeiling":30})"},
        {"approval without a minimum", R"({"prefix":[],"exit":10,"stderr":"approve"})", "pendingApproval", "approve",
         R"({"x":1})"},
        {"recoverable", R"({"prefix":[],"exit":20,"stderr":"still running"})", "recoverable", "still running",
         R"({"x":1})"},
        {"needs login", R"({"prefix":[],"exit":11,"stderr":"log in"})", "confirmed", "log in", R"({"x":1})"},
        {"not a member",
         R"({"prefix":[],"exit":1,"stdout":"{\"ok\":false,\"error\":{\"code\":\"vip_membership_required\",\"message\":\"vip\"}}"})",
         "confirmed", "vip", R"({"x":1})"},
        {"network",
         R"({"prefix":[],"exit":1,"stdout":"{\"ok\":false,\"error\":{\"code\":\"cli.transport_failed\",\"message\":\"net\"}}"})",
         "confirmed", "net", R"({"x":1})"},
        {"tool missing", nullptr, "confirmed", "即梦组件未安装", R"({"x":1})"},
        {"other", R"({"prefix":[],"exit":3,"stderr":"boom"})", "confirmed", "boom", R"({"x":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRoot root;
        if (c.script) {
            root.install();
            if (*c.script)
                root.script(std::string(R"({"rules":[)") + c.script + "]}");
        }
        // The values are chosen to differ from what the run brings: n0 against n1 shows that the
        // node is not overwritten, and the "old" error shows that success clears it.
        SubmitRecord existing;
        existing.submit_id = "s1";
        existing.node_id = "n0";
        existing.status = "confirmed";
        existing.credit_confirmation = json::Value{{"x", 1}};
        existing.last_error = "old";
        existing.approved_ceiling = 9;
        ASSERT_TRUE(ledger_upsert(root.paths().ledger_path(), existing));

        // The spaces around s1 have to be trimmed before the lookup, or the run would add a second
        // record and leave this one unchanged.
        auto result = run(run_params(R"({"nodeId":"n1","submitId":" s1 "})"), root);
        EXPECT_EQ(result.has_value(), std::string_view(c.name) == "success") << outcome(result);
        auto record = ledger_get(root.paths().ledger_path(), "s1");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->status, c.status);
        if (c.last_error) {
            ASSERT_TRUE(record->last_error);
            // The table holds just the beginning of the message, as the one for a missing tool may
            // go on. The next check ties the stored text to the returned error in full.
            EXPECT_TRUE(record->last_error->starts_with(c.last_error)) << *record->last_error;
            EXPECT_EQ(*record->last_error, result.error().message());
        } else {
            EXPECT_FALSE(record->last_error);
        }
        EXPECT_EQ(record->credit_confirmation->dump(), c.confirmation);
        // Never touched by a run.
        EXPECT_EQ(record->node_id, "n0");
        EXPECT_EQ(record->approved_ceiling, 9);
    }
}

TEST(NodeRun, NewRecordsAndTheCommandLine) {
    ToolRoot root;
    root.install();
    auto params =
        run_params(R"({"nodeId":" n1 ","projectId":" p ","creditToken":" t ","nodeType":" image ","title":" T "})");
    // The parameters name no submitId, so each run makes its own. Running the same parameters
    // twice must therefore give two records, not one updated twice.
    auto first = run(params, root);
    auto second = run(params, root);
    ASSERT_TRUE(first && second);
    auto records = ledger_list(root.paths().ledger_path());
    ASSERT_EQ(records.size(), 2u);
    auto calls = root.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& record : records) {
        // 36 characters is the length of a UUID in text form, 32 hex digits and 4 hyphens.
        EXPECT_EQ(record.submit_id.size(), 36u);
        EXPECT_EQ(record.status, "submitted");
        // Only the node is stored trimmed; project, type and title are stored as they were sent.
        // The command line below uses trimmed values for the project and the token.
        EXPECT_EQ(record.node_id, "n1");
        EXPECT_EQ(record.project_id, " p ");
        EXPECT_EQ(record.node_type, " image ");
        EXPECT_EQ(record.title, " T ");
        EXPECT_TRUE(record.resource_ids.empty());
    }
    // Ten arguments are the two command words and four option pairs. The type and the title go
    // into the ledger only and are not passed to the tool.
    const auto& args = calls[0]["args"];
    EXPECT_EQ(args.size(), 10u);
    EXPECT_EQ(args[4].get<std::string>(), "--submit-id");
    const std::string submit_id = args[5].get<std::string>();
    // The identifier given to the tool has to be the ledger's key, or a later status could not be
    // matched to its record.
    EXPECT_TRUE(ledger_get(root.paths().ledger_path(), submit_id));
    EXPECT_EQ(args.dump(), json::Value({"node", "run", "--node-id", "n1", "--submit-id", submit_id, "--project-id", "p",
                                        "--credit-token", "t"})
                               .dump());

    // Without the tool the new record stays "prepared", with the error noted.
    ToolRoot bare;
    // The blank projectId is stored as absent, whereas " p " above was kept with its spaces.
    auto missing = run(run_params(R"({"nodeId":"n","submitId":"s9","projectId":"  ","creditToken":""})"), bare);
    ASSERT_FALSE(missing);
    auto record = ledger_get(bare.paths().ledger_path(), "s9");
    ASSERT_TRUE(record);
    // A new record starts as "prepared" and a failure does not move it, just as the existing
    // record in the table above stayed "confirmed".
    EXPECT_EQ(record->status, "prepared");
    EXPECT_FALSE(record->project_id);
    EXPECT_EQ(record->last_error, missing.error().message());
}

TEST(NodeRun, BlankNodeIsRefusedBeforeAnything) {
    ToolRoot root;
    // The refusal comes while the call is built, so neither the ledger nor the tool has been
    // involved yet. The ideographic space is trimmed like an ordinary one, which leaves the node
    // blank.
    auto call = node_run_call(run_params(R"({"nodeId":" \u3000 ","submitId":"s"})"));
    ASSERT_FALSE(call);
    EXPECT_EQ(jimeng_error_to_ipc_string(call.error()), R"({"kind":"other","code":-5,"message":"nodeId不能为空"})");
}

// A broken ledger lock stays broken for the process, so this runs in a child.
TEST(NodeRun, UnstorableRecordStopsTheRun) {
    // In this style the child starts the test program anew and runs this test from its beginning,
    // so it sets up a root of its own instead of sharing the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ToolRoot root;
    root.install();
    // Failed expectations in the child would not reach the parent, so the checks are gathered into
    // one bool and sent back as the exit code. The tool is installed, so an empty call list shows
    // that the failed ledger write stopped the run before the tool started. _Exit leaves at once,
    // without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            test_hooks::break_store_lock(ledger_lock());
            auto result = run(run_params(R"({"nodeId":"n","submitId":"s"})"), root);
            bool ok =
                !result &&
                jimeng_error_to_ipc_string(result.error()) ==
                    R"({"kind":"other","code":-1,"message":"台账写入失败: ledger lock: poisoned lock: another task failed inside"})" &&
                root.calls().empty();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
