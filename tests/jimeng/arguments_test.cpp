// Building the tool's argument lists from the parameter records, and reading an operation's terminal
// status.
#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "jimeng/arguments.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::params;

// The list joined by "|", or the refusal's message (after checking it is a parameter refusal).
std::string built(const std::expected<ArgList, JimengError>& result) {
    // Every refusing row of the tables passes through here, so the shape of the error is checked
    // along with its text: code -5, with neither an error code nor an error class from the tool.
    if (!result) {
        const auto* other = std::get_if<OtherError>(&result.error().detail);
        // get_if gives null when the error holds another alternative, so the pointer is tested
        // before its fields are read.
        EXPECT_TRUE(other && other->code == -5 && !other->error_code && !other->error_class);
        return "refused: " + result.error().message();
    }
    std::string out;
    // An empty list gives an empty string, which is what the pass-through table expects when no
    // option is produced.
    for (const auto& arg : *result)
        out += (out.empty() ? "" : "|") + arg;
    return out;
}

// The name is a positional argument, so one that starts with "-" would be read as an option. The
// check comes after trimming, which is why " --help" is refused as well.
TEST(CanvasCreateArgs, Table) {
    struct Case {
        const char* params;
        std::string expected;
    };
    // Braced, bare 32-digit and urn:uuid: forms all come out as lower-case text with hyphens, so
    // the tool sees one spelling. The urn prefix itself must be in lower case. In the last row
    // both values are bad and the name is reported first.
    const Case cases[] = {
        {R"({"name":"  my canvas \u3000"})", "canvas|create|my canvas"},
        {R"({"name":" \u3000 "})", "refused: name不能为空"},
        {R"({"name":"-x"})", "refused: name 不能以 - 开头"},
        {R"({"name":" --help"})", "refused: name 不能以 - 开头"},
        {R"({"name":"a","projectId":"   "})", "canvas|create|a"},
        {R"({"name":"a","projectId":" {0B9F2C4E-1A2B-4C3D-8E4F-A0B1C2D3E4F5} "})",
         "canvas|create|a|--project-id|0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"name":"a","projectId":"0B9F2C4E1A2B4C3D8E4FA0B1C2D3E4F5"})",
         "canvas|create|a|--project-id|0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"name":"a","projectId":"urn:uuid:0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"})",
         "canvas|create|a|--project-id|0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"name":"a","projectId":" URN:uuid:0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"})",
         "refused: projectId 不是合法 UUID: URN:uuid:0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"name":"","projectId":"bad"})", "refused: name不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        // The whole list is compared as one string, so a wrong order or an extra option fails as
        // surely as a wrong value.
        EXPECT_EQ(built(build_canvas_create_args(params<CanvasCreateParams>(c.params))), c.expected);
    }
}

// Blank submission ids are dropped before they are counted, so ["", " ", "s1 "] passes as a single
// id. The last row sets nearly everything at once and pins the order of the options.
TEST(NodeUpscaleArgs, Table) {
    struct Case {
        const char* params;
        std::string expected;
    };
    // An empty creditToken still counts as given when it is checked against creditCeiling, but on
    // its own it adds no option. The project id is passed on without a UUID check, unlike in
    // canvas create. Timeout and interval appear only with wait: they default to 600 and 5 seconds
    // and are held to 1..3600 and 1..60, so 7200 becomes 3600 and 90 becomes 60. The Kelvin sign
    // looks like "K" but is refused.
    const Case cases[] = {
        {R"({"nodeId":" n1 "})", "node|upscale|image|--node-id|n1"},
        {R"({"nodeId":" "})", "refused: nodeId不能为空"},
        {R"({"nodeId":"n","submitIds":[""," ","s1 "]})", "node|upscale|image|--node-id|n|--submit-id|s1"},
        {R"({"nodeId":"n","submitIds":["s1","s2"]})", "refused: submitIds 与 nodeId 须等长：单节点版只接受 1 个"},
        // The checks come in order: two submissions before exclusive credit options before ranges.
        {R"({"nodeId":"n","submitIds":["a","b"],"creditToken":"","creditCeiling":-1})",
         "refused: submitIds 与 nodeId 须等长：单节点版只接受 1 个"},
        {R"({"nodeId":"n","creditToken":"","creditCeiling":0})",
         "refused: creditToken 与 creditCeiling 互斥（CLI：不能与 --credit-token 同用）"},
        {R"({"nodeId":"n","creditToken":""})", "node|upscale|image|--node-id|n"},
        {R"({"nodeId":"n","creditCeiling":-1,"detail":0})", "refused: creditCeiling 不允许为负（0 = 零扣费批准）"},
        {R"({"nodeId":"n","creditCeiling":0})", "node|upscale|image|--node-id|n|--credit-ceiling|0"},
        {R"({"nodeId":"n","detail":0})", "refused: detail 取值 1..100"},
        {R"({"nodeId":"n","detail":101})", "refused: detail 取值 1..100"},
        {R"({"nodeId":"n","detail":-3})", "refused: detail 取值 1..100"},
        {R"({"nodeId":"n","detail":1})", "node|upscale|image|--node-id|n|--detail|1"},
        {R"({"nodeId":"n","detail":100})", "node|upscale|image|--node-id|n|--detail|100"},
        {R"({"nodeId":"n","mode":" PRO "})", "node|upscale|image|--node-id|n|--mode|pro"},
        {R"({"nodeId":"n","mode":"fast","submitIds":["s"]})", "refused: mode 只支持 normal / pro"},
        {R"({"nodeId":"n","resolution":"4k"})", "node|upscale|image|--node-id|n|--resolution|4K"},
        {R"({"nodeId":"n","resolution":"16k"})", "refused: resolution 只支持 2K / 4K / 8K"},
        // Upper-casing is the full mapping: no character maps to "K" by accident.
        {R"({"nodeId":"n","resolution":"2\u212a"})", "refused: resolution 只支持 2K / 4K / 8K"},
        {R"({"nodeId":"n","projectId":" not-a-uuid "})", "node|upscale|image|--node-id|n|--project-id|not-a-uuid"},
        {R"({"nodeId":"n","creditToken":" -tok "})", "node|upscale|image|--node-id|n|--credit-token|-tok"},
        {R"({"nodeId":"n","wait":true})", "node|upscale|image|--node-id|n|--wait|--timeout|600s|--interval|5s"},
        {R"({"nodeId":"n","wait":true,"timeoutSecs":0,"intervalSecs":0})",
         "node|upscale|image|--node-id|n|--wait|--timeout|1s|--interval|1s"},
        {R"({"nodeId":"n","wait":true,"timeoutSecs":7200,"intervalSecs":90})",
         "node|upscale|image|--node-id|n|--wait|--timeout|3600s|--interval|60s"},
        {R"({"nodeId":"n","wait":false,"timeoutSecs":7200})", "node|upscale|image|--node-id|n"},
        {R"({"nodeId":"n","timeoutSecs":30})", "node|upscale|image|--node-id|n"},
        {R"({"nodeId":"n","submitIds":["s"],"mode":"normal","resolution":"8k","detail":50,"projectId":"p",)"
         R"("creditToken":"t","wait":true,"timeoutSecs":120,"intervalSecs":10})",
         "node|upscale|image|--node-id|n|--submit-id|s|--mode|normal|--resolution|8K|--detail|50|--project-id|p|"
         "--credit-token|t|--wait|--timeout|120s|--interval|10s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(built(build_node_upscale_args(params<NodeUpscaleParams>(c.params))), c.expected);
    }
}

// Exactly one of file and sourceUrl has to remain after trimming. That is settled before projectId
// is looked at, so the rows with an empty project id still report the source.
TEST(ResourceUploadArgs, Table) {
    const std::string uuid = "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5";
    struct Case {
        const char* params;
        std::string expected;
    };
    // A blank file counts as absent, which lets the second row use its sourceUrl. Type and
    // importKind are matched without regard to case and written in lower case. A resourceId must
    // be a UUID and is normalised, while a projectId such as "p" only has to be non-blank.
    const Case cases[] = {
        {R"({"file":" a.png ","projectId":" p "})", "resource|upload|--file|a.png|--project-id|p"},
        {R"({"file":" ","sourceUrl":"http://x/y","projectId":"p"})",
         "resource|upload|--source-url|http://x/y|--project-id|p"},
        {R"({"file":"f","sourceUrl":"u","projectId":""})", "refused: file 与 sourceUrl 互斥：二选一"},
        {R"({"file":" ","sourceUrl":"","projectId":""})", "refused: file 与 sourceUrl 必须给一个"},
        {R"({"file":"f","projectId":" "})", "refused: projectId不能为空"},
        {R"({"file":"f","projectId":"p","type":"Video"})", "resource|upload|--file|f|--type|video|--project-id|p"},
        {R"({"file":"f","projectId":"p","type":"text"})", "refused: type 只支持 image / video / audio"},
        {R"({"file":"f","projectId":"p","resourceId":"{0B9F2C4E-1A2B-4C3D-8E4F-A0B1C2D3E4F5}"})",
         "resource|upload|--file|f|--project-id|p|--resource-id|0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"file":"f","projectId":"p","type":"image","resourceId":" r1 ","importKind":"local_upload"})",
         "refused: resourceId 不是合法 UUID: r1"},
        {R"({"file":"f","projectId":"p","name":" n ","importKind":"EXTERNAL_GENERATED"})",
         "resource|upload|--file|f|--project-id|p|--name|n|--import-kind|external_generated"},
        {R"({"file":"f","projectId":"p","importKind":"copy"})",
         "refused: importKind 只支持 local_upload / external_generated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(built(build_resource_upload_args(params<ResourceUploadParams>(c.params))), c.expected);
    }
}

// A flag's JSON type decides its form: true is a bare switch, false and null add nothing, numbers
// and strings follow the name as a separate argument, and an array repeats the flag for each
// element.
TEST(PassThroughFlags, Table) {
    struct Case {
        const char* flags;
        std::string expected;
    };
    // Options come out sorted by name, not in input order: b before a still gives --a first.
    // Strings keep their blanks, and the largest unsigned 64-bit number keeps all its digits. The
    // number -2 is allowed, although a string starting with "-" is refused. Inside an array an
    // empty string is refused with the message for non-scalar elements.
    const Case cases[] = {
        {R"({})", ""},
        {R"({"b":1,"a":true})", "--a|--b|1"},
        {R"({"ratio":"16:9","seed":7,"hd":true,"quick":false,"note":null})", "--hd|--ratio|16:9|--seed|7"},
        {R"({"scale":1.5,"neg":-2,"big":18446744073709551615})", "--big|18446744073709551615|--neg|-2|--scale|1.5"},
        {R"({"tag":["x",null,2,false,true]})", "--tag|x|--tag|2|--tag"},
        {R"({"text":" keep  spaces "})", "--text| keep  spaces "},
        {R"({"a":1,"tag":[""]})", "refused: 参数 --tag 数组里出现非标量元素"},
        {R"({"tag":[[1]]})", "refused: 参数 --tag 数组里出现非标量元素"},
        {R"({"tag":[{}]})", "refused: 参数 --tag 数组里出现非标量元素"},
        {R"({"x":""})", "refused: 参数 --x 的值为空字符串；空值语义不明确，请显式省略或传合法值"},
        {R"({"x":{}})", "refused: 参数 --x 不接受对象值"},
        // A value starting with "-" could stand as an option of its own after a switch.
        {R"({"hd":"--yes"})", "refused: 参数 --hd 的值不能以 - 开头"},
        {R"({"tag":["ok","-x"]})", "refused: 参数 --tag 的值不能以 - 开头"},
        // Names are checked before values, whatever the value.
        {R"({"Bad":null})", "refused: 非法参数名: Bad（只允许 [a-z0-9-]，不带 -- 前缀）"},
        {R"({"--yes":true})", "refused: 非法参数名: --yes（只允许 [a-z0-9-]，不带 -- 前缀）"},
        {R"({"a":{},"B":1})", "refused: 非法参数名: B（只允许 [a-z0-9-]，不带 -- 前缀）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto value = json::parse(c.flags);
        // A failed assertion here ends the whole test, since there would be no value to read; a
        // mismatch in the comparison below lets the remaining rows run.
        ASSERT_TRUE(value);
        PassThroughFlags flags;
        // The parsed object is copied into the builder's own parameter type, so each row can be
        // written as plain JSON.
        for (const auto& [key, item] : value->items())
            flags.emplace(key, item);
        EXPECT_EQ(built(build_passthrough_flag_args(flags)), c.expected);
    }
}

// A name ends up on the command line behind "--", so only lower-case ASCII letters, digits and
// hyphens are allowed, and the first character cannot be a hyphen. A leading digit is fine, as in
// "0-x".
TEST(PassThroughFlags, Names) {
    // 64 characters is the longest accepted name; the table adds one more to show that 65 is
    // refused.
    const std::string longest(64, 'a');
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"a", true},   {"0-x", true}, {"hd-2k", true}, {longest, true}, {longest + "a", false}, {"", false},
        {"-a", false}, {"A", false},  {"a_b", false},  {"é", false},    {"a b", false},         {"a.b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_flag_name(c.name), c.valid);
    }
}

// Reduces an operation's reply to "succeeded", "failed" or nothing, where nothing means that no
// final state can be read from it.
TEST(OperationTerminalStatus, Table) {
    struct Case {
        const char* data;
        std::optional<std::string> expected;
    };
    // When nodes is an array it alone decides, and the outer status is ignored even if the array
    // is empty. One failed, canceled or partly successful node means "failed" although another is
    // still running, while success needs every status present to be a successful one. Entries
    // without a status, such as {"x":1} or 3, do not count. If nodes is not an array the outer
    // status is used, matched exactly, so "Done" gives nothing.
    const Case cases[] = {
        {R"({"nodes":[{"status":"done"},{"status":"partial_success"}]})", "failed"},
        {R"({"nodes":[{"status":"done"},{"status":"running"}]})", std::nullopt},
        {R"({"nodes":[{"status":"done"},{"status":"succeeded"},{"status":"success"},{"x":1},3]})", "succeeded"},
        {R"({"nodes":[{"status":"canceled"},{"status":"running"}]})", "failed"},
        {R"({"nodes":[],"status":"done"})", std::nullopt},
        {R"({"nodes":[{"status":1}],"status":"done"})", std::nullopt},
        {R"({"nodes":{},"status":"failed"})", "failed"},
        {R"({"status":"success"})", "succeeded"},
        {R"({"status":"Done"})", std::nullopt},
        {R"({"status":1})", std::nullopt},
        {R"("done")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        auto data = json::parse(c.data);
        // Even the rows holding a bare string or null are valid JSON, so a failure here means a
        // broken row and not a wrong status.
        ASSERT_TRUE(data);
        EXPECT_EQ(operation_terminal_status(*data), c.expected);
    }
}

}  // namespace
