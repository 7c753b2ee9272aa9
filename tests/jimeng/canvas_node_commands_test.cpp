// The canvas and node commands: requests from the pure builders, command lines through the stand-in,
// refusals before any path is touched, and the timed-out upscale.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/canvas_node_commands.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::joined;
using jimeng_test::outcome;
using jimeng_test::params;
using jimeng_test::ToolRoot;

TEST(CanvasNodeCommands, Requests) {
    EXPECT_EQ(canvas_ls_call(), (ToolCall{{"canvas", "ls"}, 60}));
    EXPECT_EQ(canvas_create_call(params<CanvasCreateParams>(R"({"name":" a b "})"))->timeout_secs, 120u);
    struct Case {
        const char* params;
        std::uint64_t timeout;
    };
    // With wait set, the process limit is the tool's own wait plus 30 seconds, so that the tool
    // can report its own timeout first. The wait defaults to 600 (630 in all), 0 is raised to 1
    // (31) and 5000 is cut to 3600 (3630). Without wait the limit is a flat 120, whatever
    // timeoutSecs says.
    const Case cases[] = {
        {R"({"nodeId":"n","wait":true})", 630},
        {R"({"nodeId":"n","wait":true,"timeoutSecs":0})", 31},
        {R"({"nodeId":"n","wait":true,"timeoutSecs":5000})", 3630},
        {R"({"nodeId":"n","wait":false,"timeoutSecs":5000})", 120},
        {R"({"nodeId":"n"})", 120},
    };
    for (const auto& c : cases)
        EXPECT_EQ(node_upscale_call(params<NodeUpscaleParams>(c.params))->timeout_secs, c.timeout) << c.params;
}

TEST(CanvasNodeCommands, NodeCreateRefusals) {
    struct Case {
        const char* params;
        std::string message;
    };
    // Several rows break two rules to pin the order of the checks: the kind comes before the
    // flags, and the reserved name run before the malformed name Bad. Names are matched exactly,
    // so Run and --run are refused as malformed and not as reserved. A value may not start with a
    // dash, since the command line could take it for another option.
    const Case cases[] = {
        {R"({"kind":"Sticker","flags":{"run":true}})",
         R"(kind 不支持: Sticker（支持 ["image", "video", "audio", "text", "element", "timeline"]）)"},
        {R"({"kind":"image","flags":{"run":true,"Bad":1}})",
         "参数 --run 由塔思链路管理，不允许透传（报价/批准/提交身份另走专用命令）"},
        {R"({"kind":"image","flags":{"Run":1}})", "非法参数名: Run（只允许 [a-z0-9-]，不带 -- 前缀）"},
        {R"({"kind":"image","flags":{"--run":1}})", "非法参数名: --run（只允许 [a-z0-9-]，不带 -- 前缀）"},
        {R"({"kind":"image","flags":{"x":""}})", "参数 --x 的值为空字符串；空值语义不明确，请显式省略或传合法值"},
        {R"({"kind":"image","flags":{"x":{}}})", "参数 --x 不接受对象值"},
        {R"({"kind":"image","flags":{"hd":"--yes"}})", "参数 --hd 的值不能以 - 开头"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto call = node_create_call(params<NodeCreateParams>(c.params));
        // Has to be an ASSERT: the next line reads error(), which exists only on a refusal.
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error().message(), c.message);
    }
    // An array repeats its flag for each element: "a" and "b" give a value each, null gives
    // nothing and true gives a bare --ref. The flag value " " is passed on untouched, whereas the
    // blank projectId is dropped and nodeId is trimmed. The kind is trimmed and put in lower case.
    auto credits = node_create_call(params<NodeCreateParams>(
        R"({"kind":" Video ","flags":{"credits":2,"ref":["a","b",null,true],"x":" "},"projectId":"  ","nodeId":" n ","title":"t"})"));
    ASSERT_TRUE(credits);
    EXPECT_EQ(joined(credits->args), "node|create|video|--credits|2|--ref|a|--ref|b|--ref|--x| |--node-id|n|--title|t");
}

TEST(CanvasNodeCommands, CommandLinesThroughTheTool) {
    ToolRoot root;
    root.install();
    JimengSettings settings;
    // No rules are scripted here, so the tool replies with the arguments it was run with, and each
    // outcome shows the exact command line.
    EXPECT_EQ(outcome(canvas_ls(root.paths(), settings)), R"({"args":["canvas","ls"]})");
    EXPECT_EQ(outcome(canvas_create(params<CanvasCreateParams>(R"({"name":" my canvas "})"), root.paths(), settings)),
              R"({"args":["canvas","create","my canvas"]})");
    // Flags come out sorted by name, not in the order given: hd, ratio, seed. True gives a bare
    // flag, while false and null give none.
    EXPECT_EQ(outcome(node_create(
                  params<NodeCreateParams>(
                      R"({"kind":" Video ","flags":{"ratio":"16:9","seed":7,"hd":true,"quick":false,"note":null}})"),
                  root.paths(), settings)),
              R"({"args":["node","create","video","--hd","--ratio","16:9","--seed","7"]})");
    // The empty submit id is skipped, mode goes to lower case and resolution to upper case. An
    // interval of 0 is raised to 1s, while the timeout of 100 reaches the tool as it is.
    EXPECT_EQ(
        outcome(node_upscale(
            params<NodeUpscaleParams>(
                R"({"nodeId":"n","submitIds":["","s1"],"mode":"PRO","resolution":"4k","detail":5,"projectId":"p",)"
                R"("creditToken":"t","wait":true,"timeoutSecs":100,"intervalSecs":0})"),
            root.paths(), settings)),
        R"({"args":["node","upscale","image","--node-id","n","--submit-id","s1","--mode","pro","--resolution","4K",)"
        R"("--detail","5","--project-id","p","--credit-token","t","--wait","--timeout","100s","--interval","1s"]})");
    // One run for each of the four commands.
    EXPECT_EQ(root.calls().size(), 4u);
}

TEST(CanvasNodeCommands, RefusedBeforeAnyPath) {
    ToolRoot root;  // the tool is absent and the root does not exist
    JimengSettings settings;
    // With no tool installed, a late check would surface as a missing tool. Getting the
    // parameter's own message shows that the refusal comes first.
    EXPECT_EQ(
        node_create(params<NodeCreateParams>(R"({"kind":"image","flags":{"run":1,"Bad":2}})"), root.paths(), settings)
            .error()
            .message(),
        "参数 --run 由塔思链路管理，不允许透传（报价/批准/提交身份另走专用命令）");
    EXPECT_EQ(canvas_create(params<CanvasCreateParams>(R"({"name":"-x"})"), root.paths(), settings).error().message(),
              "name 不能以 - 开头");
    EXPECT_EQ(canvas_create(params<CanvasCreateParams>(R"({"name":""})"), root.paths(), settings).error().message(),
              "name不能为空");
    EXPECT_EQ(node_create(params<NodeCreateParams>(R"({"kind":"image","flags":{"o":{"a":1}}})"), root.paths(), settings)
                  .error()
                  .message(),
              "参数 --o 不接受对象值");
    // None of the refused calls may have created the root directory.
    EXPECT_FALSE(std::filesystem::exists(root.paths().root));
}

TEST(CanvasNodeCommands, TimedOutUpscaleIsRecoverable) {
    ToolRoot root;
    root.install();
    // The prefix covers both upscale and create, so each sleeps for 10 seconds against the 300 ms
    // cap set below.
    root.script(R"({"rules":[{"prefix":["node"],"sleepMs":10000}]})");
    JimengSettings settings;
    settings.run_limit_cap = std::chrono::milliseconds(300);
    // The error has to name s1, the first submit id that is not empty, because the caller needs it
    // to ask again.
    auto result = node_upscale(params<NodeUpscaleParams>(R"({"nodeId":"n","submitIds":["","s1"],"wait":true})"),
                               root.paths(), settings);
    EXPECT_EQ(outcome(result),
              R"({"kind":"recoverable","message":"等待超时：操作仍在进行（未丢失），可继续用同一 submitId 只读续查",)"
              R"("submitId":"s1","errorCode":"wait_timeout"})");
    // Creating a node does not go through the wait mapping, so its timeout stays a plain error
    // with code -2. The message gives the call's own limit of 120s, not the cap that actually
    // ended the run.
    auto create = node_create(params<NodeCreateParams>(R"({"kind":"image"})"), root.paths(), settings);
    EXPECT_EQ(outcome(create),
              R"({"kind":"other","code":-2,"message":"即梦 CLI 命令超时（120s）：node","class":"timeout"})");
}

// The tool's own wait running out (exit 20) names the operation it leaves running: the submission passed.
TEST(CanvasNodeCommands, UpscaleStillRunningNamesItsSubmission) {
    ToolRoot root;
    root.install();
    // The placeholder is filled with the --submit-id the tool received, so the s9 in the result
    // also shows that " s9 " was trimmed on the command line.
    root.script(R"({"rules":[{"prefix":["node","upscale"],"exit":20,"stdout":)"
                R"("{\"ok\":false,\"error\":{\"code\":\"operation.pending\",\"class\":\"operation_incomplete\",)"
                R"(\"message\":\"仍在处理\",\"operationRef\":\"{{--submit-id}}\"}}"}]})");
    // No cap is set, and the run ends by itself with exit 20. The error therefore keeps the tool's
    // code operation.pending instead of wait_timeout.
    auto result = node_upscale(params<NodeUpscaleParams>(R"({"nodeId":"n","submitIds":[" s9 "],"wait":true})"),
                               root.paths(), JimengSettings{});
    EXPECT_EQ(outcome(result),
              R"({"kind":"recoverable","message":"仍在处理","submitId":"s9","errorCode":"operation.pending"})");
}

}  // namespace
