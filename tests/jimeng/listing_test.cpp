// The relay's component listing, download addresses and the status records.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/listing.h"

namespace {

using namespace jimeng;

// Checks the functions that interpret the relay's listing and build the status texts; they work on
// plain values, with no server or files. This helper turns the three possible outcomes of parsing
// into one string: the error's JSON, "none" when no release is listed, or version, size and
// address, with "-" for a missing address. The table below can then compare all of them in the
// same way. The reply text has to be valid JSON.
std::string latest_outcome(std::string_view reply_text) {
    auto reply = json::parse(reply_text);
    EXPECT_TRUE(reply) << reply_text;
    auto result = parse_latest_manifest(*reply);
    if (!result)
        return jimeng_error_to_ipc_string(result.error());
    if (!*result)
        return "none";
    return (*result)->version + " " + std::to_string((*result)->size) + " " + (*result)->url.value_or("-");
}

TEST(Listing, ParseTable) {
    std::string long_text(300, 'x');
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    // A record may come inside an ok envelope or bare, and as an object or as an array of up to
    // seven values in a fixed order. Only a boolean `ok` makes an envelope: "yes" beside a version
    // is read as a bare record, and 1 without a version is not recognised. A missing size becomes
    // 0, but an explicit null is an error. Unrecognised replies are quoted up to 200 characters,
    // here the bracket, the quote and 198 times x.
    const Case cases[] = {
        {"ok without data", R"({"ok":true})", "none"},
        {"ok with null data", R"({"ok":true,"data":null})", "none"},
        {"ok with a record", R"({"ok":true,"data":{"version":"1.2","sha256":"a","size":9,"url":"/dl"}})", "1.2 9 /dl"},
        {"array form", R"({"ok":true,"data":["1.3","a",5,null,null,"u",null]})", "1.3 5 u"},
        {"array of eight", R"({"ok":true,"data":["1","a",5,null,null,"u",null,1]})",
         R"({"kind":"other","code":-1,"message":"组件清单字段不完整: invalid length 8, expected fewer elements in array"})"},
        {"missing sha256", R"({"version":"1"})",
         R"({"kind":"other","code":-1,"message":"组件清单字段不完整: missing field `sha256`"})"},
        {"size null", R"({"version":"1","sha256":"a","size":null})",
         R"({"kind":"other","code":-1,"message":"组件清单字段不完整: invalid type: null, expected u64"})"},
        {"size -1", R"({"version":"1","sha256":"a","size":-1})",
         R"({"kind":"other","code":-1,"message":"组件清单字段不完整: invalid value: integer `-1`, expected u64"})"},
        {"size 1.5", R"({"version":"1","sha256":"a","size":1.5})",
         R"({"kind":"other","code":-1,"message":"组件清单字段不完整: invalid type: floating point `1.5`, expected u64"})"},
        {"no size", R"({"version":"1","sha256":"a"})", "1 0 -"},
        {"error text", R"({"ok":false,"error":"down"})", R"({"kind":"other","code":-1,"message":"down"})"},
        {"error object", R"({"ok":false,"error":{"message":"busy"}})",
         R"({"kind":"other","code":-1,"message":"busy"})"},
        {"error object without message", R"({"ok":false,"error":{}})",
         R"({"kind":"other","code":-1,"message":"组件清单接口返回失败"})"},
        {"no error", R"({"ok":false})", R"({"kind":"other","code":-1,"message":"组件清单接口返回失败"})"},
        {"ok as text with version", R"({"ok":"yes","version":"2","sha256":"b"})", "2 0 -"},
        {"ok as number without version", R"({"ok":1})",
         R"({"kind":"other","code":-1,"message":"组件清单响应无法识别（既无 ok 字段也无 version 字段）: {\"ok\":1}"})"},
        {"array", R"([1,2])",
         R"({"kind":"other","code":-1,"message":"组件清单响应无法识别（既无 ok 字段也无 version 字段）: [1,2]"})"},
        {"long value cut", "[\"" + long_text + "\"]",
         R"({"kind":"other","code":-1,"message":"组件清单响应无法识别（既无 ok 字段也无 version 字段）: [\")" +
             std::string(198, 'x') + R"("})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latest_outcome(c.reply), c.expected);
    }
}

TEST(Listing, HttpStatus) {
    EXPECT_TRUE(map_manifest_http_status(200, "x"));
    EXPECT_TRUE(map_manifest_http_status(204, ""));
    // 401 becomes a kind of its own, so the caller can ask for a login, and the body is dropped.
    EXPECT_EQ(jimeng_error_to_ipc_string(map_manifest_http_status(401, "whatever").error()),
              R"({"kind":"needsLogin","message":"登录态已失效，请重新登录"})");
    // A redirect is an error like any other status outside the 2xx range.
    for (std::uint16_t status : {302, 403, 500, 503}) {
        // Doubled braces are literal in fmt, and {0} puts the same status into both the code and
        // the message.
        EXPECT_EQ(jimeng_error_to_ipc_string(map_manifest_http_status(status, "body").error()),
                  fmt::format(R"({{"kind":"other","code":{0},"message":"组件清单 HTTP {0}: body"}})", status));
    }
    // The quoted body is cut by characters, not bytes. Each of these takes 3 bytes in UTF-8, so
    // 600 of 900 bytes remain, and a cut at 200 bytes would split a character.
    std::string chinese_300, chinese_200;
    for (int i = 0; i < 300; ++i)
        chinese_300 += "中";
    for (int i = 0; i < 200; ++i)
        chinese_200 += "中";
    EXPECT_EQ(map_manifest_http_status(500, chinese_300).error().message(), "组件清单 HTTP 500: " + chinese_200);
}

TEST(Listing, DownloadUrl) {
    // All trailing slashes are removed from the base and the path is then appended unchanged.
    EXPECT_EQ(resolve_download_url("https://relay.example//", "/dl/a"), "https://relay.example/dl/a");
    // No slash is inserted, so a relative address needs its own leading slash.
    EXPECT_EQ(resolve_download_url("https://relay.example", "dl/a"), "https://relay.exampledl/a");
    EXPECT_EQ(resolve_download_url("https://relay.example/", "https://cdn/x"), "https://cdn/x");
    EXPECT_EQ(resolve_download_url("https://relay.example/", "http://cdn/x"), "http://cdn/x");
    // The scheme is matched in lower case only; anything else is treated as a relative path.
    EXPECT_EQ(resolve_download_url("https://relay.example/", "HTTPS://cdn/x"), "https://relay.exampleHTTPS://cdn/x");
}

TEST(Listing, StatusGoldens) {
    // A missing version and path are left out, while a missing release is written as null.
    EXPECT_EQ(serialize_jimeng_cli_status({}), R"({"installed":false,"latest":null,"updateAvailable":false})");
    LatestComponent latest{"1.3", "a", 9, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The summary carries over version and size but not the checksum, so that does not appear in
    // the status.
    EXPECT_EQ(serialize_jimeng_cli_status({true, "1.2", "/r/bin/dreamina-canvas", summarize_latest(latest), true}),
              R"({"installed":true,"version":"1.2","path":"/r/bin/dreamina-canvas",)"
              R"("latest":{"version":"1.3","size":9},"updateAvailable":true})");
    latest.notes = "fixes";
    EXPECT_EQ(serialize_jimeng_latest_summary(summarize_latest(latest)),
              R"({"version":"1.3","notes":"fixes","size":9})");
    // Unlike the status, a progress event writes its missing version and error as null, so its
    // five members are present even when empty.
    EXPECT_EQ(json::to_compact(CliProgressPayload{"downloading", 0, 9, std::nullopt, std::nullopt}),
              R"({"phase":"downloading","downloaded":0,"total":9,"version":null,"error":null})");
}

}  // namespace
