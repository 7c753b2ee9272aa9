// Following an operation: requests, the final status written into the ledger, and the wait's failures.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/operation_commands.h"
#include "jimeng/store.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::joined;
using jimeng_test::outcome;
using jimeng_test::params;
using jimeng_test::ToolRoot;

// Identifiers are trimmed before they go on the command line: " s1 " becomes s1 and " p " becomes
// p. The trimmed form is also kept in submit_id, which has to match the ledger's key later.
TEST(Operations, Requests) {
    auto get = operation_get_call(params<OperationGetParams>(R"({"submitId":" s1 ","projectId":" p "})"));
    ASSERT_TRUE(get);
    EXPECT_EQ(joined(get->call.args), "operation|status|s1|--project-id|p");
    EXPECT_EQ(get->call.timeout_secs, 120u);
    EXPECT_EQ(get->submit_id, "s1");

    struct Case {
        const char* params;
        const char* args;
        std::uint64_t timeout;
    };
    // The wait is held to 1..3600 seconds and the interval to 1..60, with 600 and 5 when they are
    // absent. The limit on the process is the held wait plus 30 seconds, so the tool can report
    // its own timeout first: 0 becomes 1 and gives 31, 5000 becomes 3600 and gives 3630. A blank
    // projectId adds no option.
    const Case cases[] = {
        {R"({"submitId":"s","projectId":"  "})", "operation|wait|s|--timeout|600s|--interval|5s", 630},
        {R"({"submitId":"s","timeoutSecs":0,"intervalSecs":0})", "operation|wait|s|--timeout|1s|--interval|1s", 31},
        {R"({"submitId":"s","timeoutSecs":5000,"intervalSecs":90})", "operation|wait|s|--timeout|3600s|--interval|60s",
         3630},
    };
    for (const auto& c : cases) {
        auto wait = operation_wait_call(params<OperationWaitParams>(c.params));
        ASSERT_TRUE(wait) << c.params;
        EXPECT_EQ(joined(wait->call.args), c.args);
        EXPECT_EQ(wait->call.timeout_secs, c.timeout);
    }

    for (const char* id : {R"(" \u3000")", R"("-x")", R"(" --help")"}) {
        auto refused = operation_wait_call(params<OperationWaitParams>(std::string(R"({"submitId":)") + id + "}"));
        ASSERT_FALSE(refused) << id;
        // The entry picks its own message: one without a dash can only be the blank one.
        EXPECT_EQ(refused.error().message(), std::string_view(id).find('-') == std::string_view::npos
                                                 ? "submitId不能为空"
                                                 : "submitId 不能以 - 开头");
    }
    EXPECT_FALSE(operation_get_call(params<OperationGetParams>(R"({"submitId":"-x"})")));
}

// Starts at "submitted", so a case that expects "submitted" afterwards shows that the record was
// left as it was.
SubmitRecord submitted(std::string id) {
    SubmitRecord r;
    r.submit_id = std::move(id);
    r.status = "submitted";
    return r;
}

TEST(Operations, FinalStatusIntoAnExistingRecord) {
    struct Case {
        const char* data;
        const char* status;
    };
    // When nodes is present it decides alone: one partial_success makes the whole operation
    // failed, and one running node leaves the record as it is. A node without a status does not
    // hold back success. An empty nodes list also leaves the record, even beside a top-level
    // "succeeded"; the top-level status counts only when nodes is absent, as in the last row.
    const Case cases[] = {
        {R"({"nodes":[{"status":"done"},{"status":"partial_success"}]})", "failed"},
        {R"({"nodes":[{"status":"done"},{"status":"success"},{}]})", "succeeded"},
        {R"({"nodes":[{"status":"done"},{"status":"running"}]})", "submitted"},
        {R"({"nodes":[],"status":"succeeded"})", "submitted"},
        {R"({"status":"canceled"})", "failed"},
    };
    for (bool wait : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.data) + (wait ? " wait" : " get"));
            ToolRoot root;
            root.install();
            // The reply is JSON inside JSON: dump() on a string value quotes and escapes it so
            // that it fits as the rule's stdout. The empty prefix lets the one rule answer both
            // wait and get.
            root.script(R"({"rules":[{"prefix":[],"stdout":)" +
                        json::Value(std::string(R"({"ok":true,"data":)") + c.data + "}").dump() + "}]}");
            ASSERT_TRUE(ledger_upsert(root.paths().ledger_path(), submitted("s1")));
            // The parameters say " s1 " while the ledger knows s1, so the update finds its record
            // only through the trimmed identifier.
            Outcome result =
                wait ? operation_wait(*operation_wait_call(params<OperationWaitParams>(R"({"submitId":" s1 "})")),
                                      root.paths(), {})
                     : operation_get(*operation_get_call(params<OperationGetParams>(R"({"submitId":" s1 "})")),
                                     root.paths(), {});
            // The caller gets the reply's data alone, without the ok wrapper around it.
            EXPECT_EQ(outcome(result), json::parse(c.data)->dump());
            EXPECT_EQ(ledger_get(root.paths().ledger_path(), "s1")->status, c.status);
        }
    }
    // No record is made for an operation the ledger does not know.
    ToolRoot root;
    root.install();
    root.script(R"({"rules":[{"prefix":[],"stdout":"{\"ok\":true,\"data\":{\"status\":\"success\"}}"}]})");
    ASSERT_TRUE(
        operation_get(*operation_get_call(params<OperationGetParams>(R"({"submitId":"s2"})")), root.paths(), {}));
    // A write would have created the ledger file, so its absence shows that a finished status for
    // the unknown s2 was dropped.
    EXPECT_FALSE(std::filesystem::exists(root.paths().ledger_path()));
}

TEST(Operations, WaitFailures) {
    ToolRoot root;
    root.install();
    const auto ledger = root.paths().ledger_path();
    ASSERT_TRUE(ledger_upsert(ledger, submitted("s1")));
    // The whole file is kept for comparison, so a change to any field of the record would show,
    // not only one to its status.
    const std::string before = test_support::read_file(ledger);
    const auto call = *operation_wait_call(params<OperationWaitParams>(R"({"submitId":" s1 ","timeoutSecs":5})"));

    // Past its (capped) limit: recoverable, naming the trimmed identifier; the record is left alone.
    root.script(R"({"rules":[{"prefix":[],"times":1,"sleepMs":10000}]})");
    // The call's own limit is 5 + 30 = 35 seconds, which the tool's 10 second sleep would not
    // reach. The 300 ms cap is what ends the run, and it keeps the test short.
    JimengSettings capped;
    capped.run_limit_cap = std::chrono::milliseconds(300);
    EXPECT_EQ(outcome(operation_wait(call, root.paths(), capped)),
              R"({"kind":"recoverable","message":"等待超时：操作仍在进行（未丢失），可继续用同一 submitId 只读续查",)"
              R"("submitId":"s1","errorCode":"wait_timeout"})");
    EXPECT_EQ(test_support::read_file(ledger), before);

    // The tool reports the operation unfinished: the record is marked and the error passed on as it is.
    root.script(R"({"rules":[{"prefix":[],"exit":20,"stderr":"still running"}]})");
    // Exit code 20 alone makes the error recoverable; the message is what the tool wrote to
    // stderr. Unlike the timeout above, this is the tool's own word on the operation, so it goes
    // into the ledger.
    auto unfinished = operation_wait(call, root.paths(), {});
    ASSERT_FALSE(unfinished);
    EXPECT_EQ(unfinished.error().kind(), "recoverable");
    EXPECT_EQ(unfinished.error().message(), "still running");
    auto record = ledger_get(ledger, "s1");
    EXPECT_EQ(record->status, "recoverable");
    EXPECT_EQ(record->last_error, "still running");

    // Any other failure leaves it.
    ASSERT_TRUE(ledger_upsert(ledger, submitted("s3")));
    // A fresh record is needed here, because s1 already reads "recoverable" and could not show
    // that this failure changes nothing. Exit code 3 has no special meaning and is passed on as
    // the error's code.
    root.script(R"({"rules":[{"prefix":[],"exit":3,"stderr":"boom"}]})");
    const auto other = *operation_wait_call(params<OperationWaitParams>(R"({"submitId":"s3"})"));
    EXPECT_EQ(outcome(operation_wait(other, root.paths(), {})), R"({"kind":"other","code":3,"message":"boom"})");
    EXPECT_EQ(ledger_get(ledger, "s3")->status, "submitted");
    EXPECT_FALSE(ledger_get(ledger, "s3")->last_error);
}

}  // namespace
