// Classifying a finished run into its data or an error, the error's JSON text, and the wait mapping.
#include <gtest/gtest.h>

#include <string>

#include "jimeng/cli_output.h"

namespace {

using jimeng::JimengCliOutput;
using jimeng::JimengError;

// Builds a finished run without starting a process. The envelope has to be parsed before
// stdout_text is moved into the output, because a moved-from string no longer has a dependable
// content.
JimengCliOutput run(int exit_code, std::string stdout_text, std::string stderr_text = "") {
    JimengCliOutput output;
    output.envelope = jimeng::parse_cli_envelope(stdout_text);
    output.stdout_text = std::move(stdout_text);
    output.stderr_text = std::move(stderr_text);
    output.exit_code = exit_code;
    return output;
}

// "data <json>" for a success, else the error's JSON text.
std::string classified(const JimengCliOutput& output) {
    auto result = jimeng::classify_cli_output(output);
    if (result)
        return "data " + result->dump();
    return jimeng::jimeng_error_to_ipc_string(result.error());
}

TEST(Classify, Rules) {
    // Each character takes three bytes in UTF-8, so 500 of them make 1500 bytes. Expecting exactly
    // 400 back shows that the cut counts characters; a cut at 400 bytes would keep 133 and split
    // the next one.
    std::string stderr_500;
    for (int i = 0; i < 500; ++i)
        stderr_500 += "错";
    std::string message_400;
    for (int i = 0; i < 400; ++i)
        message_400 += "错";
    // Two searches have narrow limits. A recoverable error takes its submit id from operationRef,
    // even an empty one, and otherwise from the first item alone: with {"nodeId":"n"} first, the
    // s2 behind it is not used. The membership marker is found in the error's code or nested in an
    // extra member, but the same words in the message leave the error as "other".
    struct Case {
        const char* name;
        // Bytes that are not UTF-8 must not break the JSON text. In CE C4 B5 B5 the middle pair C4
        // B5 happens to be valid and reads as U+0135, while the lone CE and the last B5 each
        // become U+FFFD.
        JimengCliOutput output;
        std::string expected;
    };
    // Some rows match two rules and so fix their order. An error asking for confirmation or
    // reporting an expired login wins over exit 0 with ok true. The expired login also comes
    // before exit 20, and exit 20 before auth_required. Data is returned only for exit 0 with ok
    // true and no such error; a missing ok is a failure, even though the error then carries code
    // 0.
    const Case cases[] = {
        {"success", run(0, R"({"ok":true,"data":{"b":1,"a":2}})"), R"(data {"a":2,"b":1})"},
        {"success without data", run(0, R"({"ok":true})"), "data null"},
        {"exit 0 without envelope", run(0, "plain text", "  warn  "), R"({"kind":"other","code":0,"message":"warn"})"},
        {"exit 0 ok false", run(0, R"({"ok":false,"error":{"code":"x.y","message":"m"}})"),
         R"({"kind":"other","code":0,"message":"m","errorCode":"x.y"})"},
        {"exit 0 ok absent", run(0, R"({"data":1})"), R"({"kind":"other","code":0,"message":"{\"data\":1}"})"},
        {"exit 0 ok true but confirmation required",
         run(0, R"({"ok":true,"error":{"class":"confirmation_required","message":"m"}})"),
         R"({"kind":"pendingApproval","message":"m","nodeIds":[],"submitIds":[]})"},
        {"exit 0 ok true but login expired", run(0, R"({"ok":true,"error":{"code":"cli.login_expired"}})"),
         R"({"kind":"other","code":0,"message":"设备码已过期，请重新发起连接","errorCode":"cli.login_expired","class":"login_expired"})"},
        {"exit 10 without envelope", run(10, ""),
         R"({"kind":"pendingApproval","message":"即梦 CLI 退出码 10","nodeIds":[],"submitIds":[]})"},
        {"exit 11", run(11, "", "please log in"), R"({"kind":"needsLogin","message":"please log in"})"},
        {"login expired before exit 20", run(20, R"({"error":{"code":"cli.login_expired","message":"m"}})"),
         R"({"kind":"other","code":20,"message":"设备码已过期，请重新发起连接","errorCode":"cli.login_expired","class":"login_expired"})"},
        {"exit 20 with auth_required", run(20, R"({"error":{"class":"auth_required","message":"m"}})"),
         R"({"kind":"recoverable","message":"m"})"},
        {"exit 20 without envelope", run(20, "", "busy"), R"({"kind":"recoverable","message":"busy"})"},
        // The tool's own words in another code page (GBK "文档"), shown as well as they can be.
        {"exit 20 saying it in GBK", run(20, "", "\xCE\xC4\xB5\xB5 busy"),
         "{\"kind\":\"recoverable\",\"message\":\"\uFFFD\u0135\uFFFD busy\"}"},
        {"operation_incomplete class", run(3, R"({"error":{"class":"operation_incomplete","code":"op.x"}})", "e"),
         R"({"kind":"recoverable","message":"e","errorCode":"op.x"})"},
        {"exit 20 operationRef wins over items",
         run(20, R"({"partialData":{"items":[{"submitId":"s1"}]},"error":{"operationRef":""}})", "e"),
         R"({"kind":"recoverable","message":"e","submitId":""})"},
        {"exit 20 first item only", run(20, R"({"partialData":{"items":[{"nodeId":"n"},{"submitId":"s2"}]}})", "e"),
         R"({"kind":"recoverable","message":"e"})"},
        {"exit 20 first item submitId", run(20, R"({"partialData":{"items":[{"submitId":"s1"},{"submitId":"s2"}]}})"),
         R"({"kind":"recoverable","message":"{\"partialData\":{\"items\":[{\"submitId\":\"s1\"},{\"submitId\":\"s2\"}]}}","submitId":"s1"})"},
        {"auth_required class", run(1, R"({"error":{"class":"auth_required","message":"m"}})"),
         R"({"kind":"needsLogin","message":"m"})"},
        {"login required action", run(1, R"({"error":{"requiredAction":"login","message":"m"}})"),
         R"({"kind":"needsLogin","message":"m"})"},
        {"vip in an extra member only",
         run(1, R"({"error":{"detail":{"reason":"vip_membership_required"},"message":"m"}})"),
         R"({"kind":"notMember","message":"m"})"},
        {"vip in the code", run(1, R"({"error":{"code":"vip_membership_required","message":"m"}})"),
         R"({"kind":"notMember","message":"m"})"},
        {"vip in the message only", run(1, R"({"error":{"message":"vip_membership_required"}})"),
         R"({"kind":"other","code":1,"message":"vip_membership_required"})"},
        {"transport failed", run(1, R"({"error":{"code":"cli.transport_failed","message":"m"}})"),
         R"({"kind":"network","message":"m"})"},
        {"download transport failed", run(1, R"({"error":{"code":"cli.download_transport_failed","message":"m"}})"),
         R"({"kind":"network","message":"m"})"},
        {"network class", run(1, R"({"error":{"class":"network_failure","message":"m"}})"),
         R"({"kind":"network","message":"m"})"},
        {"other keeps code and class", run(7, R"({"error":{"code":"c","class":"k","message":"m"}})"),
         R"({"kind":"other","code":7,"message":"m","errorCode":"c","class":"k"})"},
        {"empty message kept", run(7, R"({"error":{"message":""}})", "stderr"),
         R"({"kind":"other","code":7,"message":""})"},
        {"blank stderr falls back to stdout", run(7, "  out  ", " \u3000\n"),
         R"({"kind":"other","code":7,"message":"out"})"},
        {"nothing at all", run(-1, ""), R"({"kind":"other","code":-1,"message":"即梦 CLI 退出码 -1"})"},
        {"cjk stderr cut to 400 characters", run(5, "", stderr_500),
         R"({"kind":"other","code":5,"message":")" + message_400 + R"("})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classified(c.output), c.expected);
    }
}

TEST(Classify, PendingApprovalLists) {
    // The confirmation's nodeIds come first, with the repeated n1 kept and the number 3 dropped.
    // An item's node is added only if it is not listed yet, so n1 is skipped and n3 appended.
    // Submit ids are collected without repeats: s1 once, then s2, which operationRef names again
    // to no effect. The item "x" is not an object and is passed over. The confirmation itself is
    // copied whole, with the 3 still in it.
    auto output =
        run(10, R"({"creditConfirmation":{"minimumCreditCeiling":12,"nodeIds":["n1","n1",3,"n2"],"z":1,"a":2},)"
                R"("partialData":{"items":[{"nodeId":"n1","submitId":"s1"},"x",{"nodeId":"n3","submitId":"s1"},)"
                R"({"submitId":"s2"}]},"error":{"operationRef":"s2","message":"approve"}})");
    EXPECT_EQ(classified(output),
              R"({"kind":"pendingApproval","message":"approve","minimumCreditCeiling":12,)"
              R"("nodeIds":["n1","n1","n2","n3"],"submitIds":["s1","s2"],)"
              R"("creditConfirmation":{"a":2,"minimumCreditCeiling":12,"nodeIds":["n1","n1",3,"n2"],"z":1}})");
    // With no items, operationRef alone supplies the submit id.
    auto with_ref = run(10, R"({"error":{"operationRef":"op"}})", "approve");
    EXPECT_EQ(classified(with_ref),
              R"({"kind":"pendingApproval","message":"approve","nodeIds":[],"submitIds":["op"]})");
    // A fraction, a number one above the largest signed 64-bit integer, and a text: none of them
    // fits the ceiling, so it is left out instead of being rounded, wrapped or converted.
    for (const char* ceiling : {"1.5", "9223372036854775808", "\"5\""}) {
        SCOPED_TRACE(ceiling);
        auto odd = run(10, std::string(R"({"creditConfirmation":{"minimumCreditCeiling":)") + ceiling + "}}", "m");
        // Left out: the lists follow the message directly.
        auto text = classified(odd);
        EXPECT_TRUE(text.starts_with(R"({"kind":"pendingApproval","message":"m","nodeIds":[])")) << text;
    }
    // The sign is not checked: -4 is a valid integer and is passed on.
    auto negative = run(10, R"({"creditConfirmation":{"minimumCreditCeiling":-4}})", "m");
    EXPECT_TRUE(
        classified(negative).starts_with(R"({"kind":"pendingApproval","message":"m","minimumCreditCeiling":-4,)"));
}

TEST(ErrorText, PerKind) {
    using namespace jimeng;
    struct Case {
        JimengError error;
        std::string expected;
    };
    // Presence decides what is written, not the value: a ceiling of 0 and a null confirmation both
    // appear, while empty optionals vanish. The two id lists are the exception and are written as
    // [] when empty, so a reader can count on them for this kind.
    const Case cases[] = {
        {{NeedsLogin{"a\"b"}}, R"({"kind":"needsLogin","message":"a\"b"})"},
        {{NotMember{"m"}}, R"({"kind":"notMember","message":"m"})"},
        {{NetworkError{"m"}}, R"({"kind":"network","message":"m"})"},
        {{CliMissing{"m"}}, R"({"kind":"cliMissing","message":"m"})"},
        {{Recoverable{"m", std::nullopt, std::nullopt}}, R"({"kind":"recoverable","message":"m"})"},
        {{Recoverable{"m", "s", "e"}}, R"({"kind":"recoverable","message":"m","submitId":"s","errorCode":"e"})"},
        {jimeng_other_error(0, "m"), R"({"kind":"other","code":0,"message":"m"})"},
        {{OtherError{-5, "m", std::nullopt, "k"}}, R"({"kind":"other","code":-5,"message":"m","class":"k"})"},
        {{PendingApproval{"m", std::nullopt, {}, {}, std::nullopt}},
         R"({"kind":"pendingApproval","message":"m","nodeIds":[],"submitIds":[]})"},
        {{PendingApproval{"m", 0, {"n"}, {"s"}, json::Value(nullptr)}},
         R"({"kind":"pendingApproval","message":"m","minimumCreditCeiling":0,"nodeIds":["n"],"submitIds":["s"],"creditConfirmation":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(jimeng_error_to_ipc_string(c.error), c.expected);
        // Must give the same text as the line above. It is handed a copy, since the table's errors
        // are const.
        EXPECT_EQ(jimeng_error_into_string(JimengError(c.error)), c.expected);
    }
}

TEST(WaitTimeout, OnlyTimeoutClassBecomesRecoverable) {
    using namespace jimeng;
    // The shape a run over its limit produces: code -2, with "timeout" as the class in the last
    // field.
    JimengError timed_out{OtherError{-2, "即梦 CLI 命令超时（600s）：node", std::nullopt, "timeout"}};
    // The code and the old message are replaced, and the submit id comes from the caller, as the
    // timeout error holds none.
    EXPECT_EQ(
        jimeng_error_to_ipc_string(map_wait_timeout_error(timed_out, "s1")),
        R"({"kind":"recoverable","message":"等待超时：操作仍在进行（未丢失），可继续用同一 submitId 只读续查","submitId":"s1","errorCode":"wait_timeout"})");
    // Near misses that must come back as they were: "timeout" as the error code instead of the
    // class, no class at all, a capital T, and another kind whose message says timeout. The last
    // one is already recoverable and keeps its own s0 instead of taking s1.
    const JimengError unchanged[] = {
        {OtherError{-2, "m", "timeout", "other"}},      {OtherError{-2, "m", std::nullopt, std::nullopt}},
        {OtherError{-2, "m", std::nullopt, "Timeout"}}, {NetworkError{"timeout"}},
        {Recoverable{"m", "s0", std::nullopt}},
    };
    // Compares the whole error, so a changed id, code or message would be noticed as well as a
    // changed kind.
    for (const auto& error : unchanged)
        EXPECT_EQ(map_wait_timeout_error(error, "s1"), error);
}

}  // namespace
