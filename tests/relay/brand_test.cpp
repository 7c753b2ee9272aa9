/*
 * Checks how the brand id is chosen: a build setting that is not blank wins, then brand_id from
 * brand.json, then the fallback "tarnis". The function that takes both inputs as arguments can be
 * run on many cases, while the process-wide value is resolved once and kept. The path taken shows
 * in the log lines as well as in the result, so a capture has to exist before the call it
 * observes. The delivered brand.json is also checked for its form and against the relay address
 * built into the program.
 */
#include "relay/brand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relay/built_in_relay.h"
#include "support/log_capture.h"

using namespace relay;
using logging::Level;
using test_support::LogCapture;

namespace {

// Compared as a whole string with each event's target, so that lines logged elsewhere do not
// disturb the exact comparisons below.
constexpr std::string_view kBrandTarget = "app_lib::relay::brand";

// The defaulted comparison lets whole vectors of lines be compared, which checks level, text,
// number and order at once.
struct Line {
    Level level;
    std::string message;
    bool operator==(const Line&) const = default;
};

std::vector<Line> brand_lines(const LogCapture& capture) {
    std::vector<Line> lines;
    for (const auto& event : capture.events()) {
        if (event.target == kBrandTarget)
            lines.push_back({event.level, event.message});
    }
    return lines;
}

}  // namespace

TEST(Brand, ResolutionTable) {
    // Where the build setting is blank this warning comes first; the second one follows when
    // brand.json gives no usable id.
    const std::string step3 = "TARNIS_BRAND_ID 是空值，回退到 brand.json 里的品牌标识";
    const std::string step6 = "brand.json 里没有 brand_id，品牌标识用兜底值 tarnis";
    struct Case {
        const char* name;
        std::string build_setting;
        std::string brand_json;
        std::string expected;
        std::vector<Line> lines;
    };
    // "not read" is no valid JSON, so parsing it would add an error line: the exact list of lines
    // proves that brand.json is not touched once the build setting wins. A number as brand_id is
    // not turned into text but treated like a missing one.
    const Case cases[] = {
        {"build setting wins, trimmed",
         " \tacme\r\n",
         "not read",
         "acme",
         {{Level::Info, "品牌标识（构建期注入）: acme"}}},
        {"Unicode blanks around the build setting",
         "\u3000acme\u00a0",
         "not read",
         "acme",
         {{Level::Info, "品牌标识（构建期注入）: acme"}}},
        {"blank build setting: the delivered brand.json decides",
         "   ",
         std::string(build::kBrandJson),
         "tarnis",
         {{Level::Warn, step3}, {Level::Info, "品牌标识（编译期）: tarnis"}}},
        {"brand_id logged as written, used trimmed",
         "",
         R"({"brand_id": "  north "})",
         "north",
         {{Level::Warn, step3}, {Level::Info, "品牌标识（编译期）:   north "}}},
        {"blank brand_id", "", R"({"brand_id": " \t "})", "tarnis", {{Level::Warn, step3}, {Level::Warn, step6}}},
        {"numeric brand_id", "", R"({"brand_id": 7})", "tarnis", {{Level::Warn, step3}, {Level::Warn, step6}}},
        {"missing brand_id", "", R"({"display_name": "x"})", "tarnis", {{Level::Warn, step3}, {Level::Warn, step6}}},
        {"document not an object", "", R"(["brand_id"])", "tarnis", {{Level::Warn, step3}, {Level::Warn, step6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, made before the call, keeps the lines of one case out of
        // the next.
        LogCapture capture;
        EXPECT_EQ(resolve_brand_id_from({.build_setting = c.build_setting, .brand_json = c.brand_json}), c.expected);
        EXPECT_EQ(brand_lines(capture), c.lines);
    }
}

TEST(Brand, UnreadableBrandJsonFallsBackWithTheReadersError) {
    LogCapture capture;
    EXPECT_EQ(resolve_brand_id_from({.build_setting = "", .brand_json = "{\"brand_id\": "}), "tarnis");
    auto lines = brand_lines(capture);
    // Fatal, because the checks below index the second line. The first is the warning about the
    // blank build setting.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].level, Level::Error);
    const std::string prefix = "brand.json 解析失败，品牌标识用兜底值: ";
    ASSERT_TRUE(lines[1].message.starts_with(prefix)) << lines[1].message;
    // Only the presence of a detail is checked, since its wording belongs to the JSON reader.
    EXPECT_GT(lines[1].message.size(), prefix.size());
}

TEST(Brand, ProcessValueIsResolvedOnceAndLoggedOnce) {
    LogCapture capture;
    std::string first = resolve_brand_id();
    EXPECT_EQ(resolve_brand_id(), first);
    EXPECT_EQ(get_brand_id(), first);
    EXPECT_EQ(first, "tarnis");  // the delivered build setting
    // At most one, not exactly one: if another test in the same process has resolved the value
    // already, this capture sees no line at all.
    EXPECT_LE(brand_lines(capture).size(), 1u);
}

TEST(Brand, DeliveredBrandJsonIsCrLfAndAgreesWithTheBuild) {
    std::string_view json = build::kBrandJson;
    EXPECT_NE(json.find("{\r\n  \"brand_id\""), std::string_view::npos);
    EXPECT_EQ(json.find("\n\n"), std::string_view::npos);
    // Visits every line feed and asks for a carriage return before it, so one line with a
    // different ending is enough to fail, and its position is reported.
    for (size_t at = json.find('\n'); at != std::string_view::npos; at = json.find('\n', at + 1)) {
        ASSERT_EQ(json[at - 1], '\r') << "bare line feed at " << at;
    }
    // The ordered variant keeps the members as the file lists them. The plain json type would sort
    // them, and the comparison of the keys below could not check their order.
    auto brand = nlohmann::ordered_json::parse(json);
    EXPECT_EQ(brand["brand_id"], "tarnis");
    EXPECT_EQ(brand["identifier"], "com.tarnis.copilot");
    EXPECT_EQ(brand["relay_url"], std::string(relay::built_in_relay_url()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : brand.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"brand_id", "display_name", "product_name", "identifier", "window_title",
                                              "relay_url", "comment"}));
    EXPECT_TRUE(brand["comment"].is_array());
}
