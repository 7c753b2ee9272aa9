// Quote and confirm: command lines, the order of the checks, and the confirmed records.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "jimeng/approval_commands.h"
#include "jimeng/store.h"
#include "support/log_capture.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::joined;
using jimeng_test::params;
using jimeng_test::ToolRoot;

// Checks the quote and confirm steps for tool runs that need approval. The first test looks only
// at the calls that are built, or the message that refuses them; the others run confirm against a
// scripted tool in a temporary root and then read the ledger back. A ledger record changes only
// after the tool has approved, so the failing runs compare the ledger's bytes before and after.
std::string refusal(const std::expected<ToolCall, JimengError>& call) {
    return call ? "accepted" : call.error().message();
}

TEST(QuoteConfirm, CommandLinesAndChecks) {
    // Node ids are trimmed and blank ones dropped. A blank projectId counts as absent and adds no
    // option.
    auto quote = quote_call(params<QuoteParams>(R"({"nodeIds":[" a ","","b"],"projectId":"  "})"));
    ASSERT_TRUE(quote);
    EXPECT_EQ(joined(quote->args), "node|quote|--node-id|a|--node-id|b");
    EXPECT_EQ(quote->timeout_secs, 120u);
    // A ceiling of 0 is a real value, approval for no charge, so it has to reach the command line
    // and not be treated as missing.
    auto confirm = confirm_call(params<ConfirmParams>(R"({"nodeIds":["a"],"creditCeiling":0,"projectId":" p "})"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(joined(confirm->args), "node|confirm|--node-id|a|--credit-ceiling|0|--project-id|p");
    EXPECT_EQ(confirm->timeout_secs, 120u);

    EXPECT_EQ(refusal(quote_call(params<QuoteParams>(R"({"nodeIds":[" ",""]})"))), "nodeIds 不能为空");
    // Two faults at once: the empty node list is reported before the negative ceiling. U+3000, the
    // ideographic space, counts as blank.
    EXPECT_EQ(refusal(confirm_call(params<ConfirmParams>(R"({"nodeIds":["\u3000"],"creditCeiling":-1})"))),
              "nodeIds 不能为空");
    EXPECT_EQ(refusal(confirm_call(params<ConfirmParams>(R"({"nodeIds":["a"],"creditCeiling":-1})"))),
              "creditCeiling 不允许为负（0 = 零扣费批准）");
}

SubmitRecord pending_record(std::string id, std::optional<std::string> node_id = std::nullopt) {
    SubmitRecord r;
    r.submit_id = std::move(id);
    r.node_id = std::move(node_id);
    r.status = "pendingApproval";
    // Set so that a test can see whether confirming a record leaves its earlier error text alone.
    r.last_error = "waiting";
    return r;
}

Outcome run_confirm(const ToolRoot& root, std::string_view text) {
    auto p = params<ConfirmParams>(text);
    // The call is dereferenced without a check, so the text passed in must be one that
    // confirm_call accepts.
    return confirm(p, *confirm_call(p), root.paths(), {});
}

TEST(QuoteConfirm, ConfirmedRecordsPairedByPosition) {
    ToolRoot root;
    root.install();
    const auto ledger = root.paths().ledger_path();
    for (auto r : {pending_record("s1"), pending_record("s2", "own"), pending_record("s3")})
        ASSERT_TRUE(ledger_upsert(ledger, r));
    test_support::LogCapture log;
    // Blank nodes are removed first, leaving n1 and n2, but submitIds keep their positions: s1 is
    // at index 1 and gets n2, while s3 at index 4 is past the end.
    auto data = run_confirm(root, R"({"nodeIds":[" n1 ","","n2"],"creditCeiling":0,)"
                                  R"("submitIds":[" ","s1","s2","gone","s3"]})");
    ASSERT_TRUE(data);
    // The blank first entry still counts: s1 pairs with the second node, s2 keeps its own, s3 gets none.
    const std::pair<const char*, std::optional<std::string>> expected[] = {
        {"s1", "n2"}, {"s2", "own"}, {"s3", std::nullopt}};
    for (const auto& [id, node] : expected) {
        SCOPED_TRACE(id);
        auto stored = ledger_get(ledger, id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, "confirmed");
        EXPECT_EQ(stored->node_id, node);
        EXPECT_EQ(stored->approved_ceiling, 0);
        // Every confirmed record stores the tool's whole reply, the same data the caller gets
        // back.
        EXPECT_EQ(stored->credit_confirmation, *data);
        EXPECT_EQ(stored->last_error, "waiting");
    }
    EXPECT_EQ(log.count("jimeng confirm: 台账里没有 gone（跳过回写）"), 1);
    // An unknown id is logged and skipped; confirming must not create a record for it.
    EXPECT_FALSE(ledger_get(ledger, "gone"));
}

TEST(QuoteConfirm, FailuresLeaveOrStopTheLedger) {
    ToolRoot root;
    root.install();
    const auto ledger = root.paths().ledger_path();
    ASSERT_TRUE(ledger_upsert(ledger, pending_record("s1")));
    const std::string before = test_support::read_file(ledger);

    // The rule applies once, so the first run fails with exit code 10, reported as
    // pendingApproval, and the second run gets past it.
    root.script(R"({"rules":[{"prefix":[],"times":1,"exit":10,"stderr":"approve first"}]})");
    auto refused = run_confirm(root, R"({"nodeIds":["n"],"creditCeiling":5,"submitIds":["s1"]})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), "pendingApproval");
    EXPECT_EQ(test_support::read_file(ledger), before);

    // The tool approves, then the ledger cannot be written: the approval is still reported as failed.
    std::filesystem::create_directory(temp_path_for(ledger));
    auto unsaved = run_confirm(root, R"({"nodeIds":["n"],"creditCeiling":5,"submitIds":["s1"]})");
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().kind(), "other");
    EXPECT_TRUE(unsaved.error().message().starts_with("台账更新失败: ")) << unsaved.error().message();
    // Two calls show that the second run did reach the tool, so its error came from the save that
    // follows.
    EXPECT_EQ(root.calls().size(), 2u);
    EXPECT_EQ(test_support::read_file(ledger), before);
}

}  // namespace
