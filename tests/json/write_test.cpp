// Writing: escapes, numbers, the compact and pretty layouts, and reading back what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "test_records.h"

namespace {

// A request body for a peer that tells a missing key from a null one.
struct Part {
    std::string type;
    std::optional<std::string> text;
    std::optional<std::string> role;
    std::optional<int> note;
    // Memberwise equality lets a record be compared whole after reading back; an absent text and
    // an empty one count as different.
    bool operator==(const Part&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<Part>) {
    // The order of the fields here is the order of the keys in the output. A field without
    // omit_when_absent is written as null when its optional is empty, so Part{.type = "t"} gives
    // the type and a null note but neither text nor role.
    return json::record<Part>("Part",
        json::field("type", &Part::type),
        json::field("text", &Part::text).omit_when_absent(),
        json::field("role", &Part::role).omit_when_absent(),
        json::field("note", &Part::note));
}
// clang-format on

using json_test::Project;
using json_test::Scene;
using json_test::Shot;

std::string written(std::string_view text) {
    std::string out;
    // write_string adds the surrounding quotes itself, which is why the expected texts in the
    // tests below carry them.
    json::write_string(out, text);
    return out;
}

TEST(Write, StringEscapes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The NUL case needs std::string(1, '\0'): a plain "\0" literal would be taken as a C string
    // and end up empty.
    const Case cases[] = {
        {"\"", R"("\"")"},        {"\\", R"("\\")"},
        {"\b", R"("\b")"},        {"\t", R"("\t")"},
        {"\n", R"("\n")"},        {"\f", R"("\f")"},
        {"\r", R"("\r")"},        {std::string(1, '\0'), R"("\u0000")"},
        {"\x01", R"("\u0001")"},  {"\x0b", R"("\u000b")"},
        {"\x1f", R"("\u001f")"},  {"/", R"("/")"},
        {"\x7f", "\"\x7f\""},     {" ~", R"(" ~")"},
        {"中文 é", "\"中文 é\""}, {"a\"b\\c\nd", R"("a\"b\\c\nd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(written(c.text), c.expected);
    }
}

// Names from the file system, the environment or a child program need not be UTF-8; what is written always
// is, each invalid sequence one U+FFFD ("\uFFFD" below: its UTF-8 bytes), in keys and values, ordered values
// too, and the valid text around it (and escapes) comes through as it was.
TEST(Write, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A cut-off start of a valid sequence counts as one error, other bad bytes count singly: E6 96
    // could still have become a character and gives one replacement, but ED may not be followed by
    // A0, so ED A0 80 gives three. In the first case CE lacks its second byte, C4 B5 decodes to
    // U+0135, and the last B5 continues nothing.
    const Case cases[] = {
        {"\xCE\xC4\xB5\xB5", "\"\uFFFD\u0135\uFFFD\""},        // GBK "文档": C4 B5 happens to be UTF-8 (ĵ)
        {"a\xFF\"b", "\"a\uFFFD\\\"b\""},                      // a lone 0xFF beside an escape
        {"\xC0\xAF", "\"\uFFFD\uFFFD\""},                      // an overlong "/"
        {"\xE6\x96", "\"\uFFFD\""},                            // "文" cut short at the end
        {"\xE6\x96x\xE6\x96\x87", "\"\uFFFDx文\""},            // cut short, then whole
        {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},            // a surrogate's encoding
        {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // past U+10FFFF
        {"😀中", "\"😀中\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(written(c.text), c.expected);
        EXPECT_TRUE(json::parse(written(c.text))) << "read back by the strict reader";
    }
    // CE and C4 each open a two-byte sequence that is never completed, hence two replacements in
    // the value against one in the key.
    json::Value object = {{"\xFF", "\xCE\xC4"}};
    EXPECT_EQ(json::to_compact(object), "{\"\xEF\xBF\xBD\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
    // An ordered_json keeps insertion order, so z stays ahead of a here, where a json::Value would
    // sort them.
    nlohmann::ordered_json ordered = {{"z", 1}, {"a", "\xFF"}};
    EXPECT_EQ(json::to_compact(ordered), "{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}");
}

TEST(Write, Numbers) {
    struct Case {
        json::Value value;
        const char* expected;
    };
    // A double with a whole value keeps its ".0", so it reads back as a double and not as an
    // integer. The cases pin where the exponent form begins: 1e15 is spelled out and 1e16 is not,
    // 0.00001 is and 1e-7 is not. Digits are the fewest that give the same double back, so
    // 123456789012345678901.0 ends in ...568e20. JSON has no NaN or infinity, so both become null.
    const Case cases[] = {
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
        {UINT64_MAX, "18446744073709551615"},
        {0, "0"},
        {1.0, "1.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {0.001234, "0.001234"},
        {0.00001, "0.00001"},
        {1e-7, "1e-7"},
        {1.5e300, "1.5e300"},
        {123456789012345678901.0, "1.2345678901234568e20"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::to_compact(c.value), c.expected);
    }
}

TEST(Write, ValuesInKeyByteOrder) {
    // The keys are given out of order on purpose. By bytes, B (0x42) comes before a (0x61), a
    // before a1 because a prefix sorts first, and é last because its first UTF-8 byte is 0xC3; the
    // nested object is sorted too.
    json::Value value = json::parse(R"({"b":1,"a":[true,null,"x"],"B":{},"é":[],"a1":{"z":0,"y":-1}})").value();
    EXPECT_EQ(json::to_compact(value), R"({"B":{},"a":[true,null,"x"],"a1":{"y":-1,"z":0},"b":1,"é":[]})");
    // Each level indents by two spaces, but an empty object or array stays on one line as {} or
    // [].
    EXPECT_EQ(json::to_pretty(value),
              "{\n"
              "  \"B\": {},\n"
              "  \"a\": [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"a1\": {\n"
              "    \"y\": -1,\n"
              "    \"z\": 0\n"
              "  },\n"
              "  \"b\": 1,\n"
              "  \"é\": []\n"
              "}");
    EXPECT_EQ(json::to_compact(json::Value::object()), "{}");
    EXPECT_EQ(json::to_pretty(json::Value("x")), R"("x")");
}

// The values are picked to be awkward: the name mixes a quote, a backslash, a newline, a control
// character and Chinese text, updated_at would lose digits if it passed through a double, and
// nodes_json is text that itself holds JSON with an escape. The root path and the script and comic
// fields stay unset to show up as null.
Project sample_project() {
    return Project{
        .id = "p1",
        .name = "say \"hi\" \\ back\nnext\x1f 中文",
        .created_at = -5,
        .updated_at = INT64_MAX,
        .node_count = 2,
        .category = "drama",
        .nodes_json = R"([{"id":"n1","label":"a\"b"}])",
        .edges_json = "[]",
        .viewport_json = R"({"x":0,"y":0,"zoom":1})",
        .history_json = "[]",
    };
}

TEST(Write, RecordCompactForm) {
    Project project = sample_project();
    project.name = "n";
    // A record's keys follow its declared order and not byte order, so name comes before
    // createdAt. The JSON held in nodes_json is written as a string and escaped once more: its \"
    // becomes \\\", one escape for the backslash and one for the quote.
    EXPECT_EQ(json::to_compact(project),
              R"({"id":"p1","name":"n","createdAt":-5,"updatedAt":9223372036854775807,"nodeCount":2,)"
              R"("rootPath":null,"category":"drama","scriptProjectName":null,"scriptProjectDir":null,)"
              R"("comicProjectName":null,"comicProjectDir":null,)"
              R"("nodesJson":"[{\"id\":\"n1\",\"label\":\"a\\\"b\"}]","edgesJson":"[]",)"
              R"("viewportJson":"{\"x\":0,\"y\":0,\"zoom\":1}","historyJson":"[]"})");
    EXPECT_EQ(json::to_compact(std::vector<Shot>{}), "[]");
    // An absent optional inside a list element is still written as null, so both elements have the
    // same keys.
    EXPECT_EQ(json::to_compact(std::vector<Shot>{{"a", 1}, {"b", std::nullopt}}),
              R"([{"label":"a","seconds":1},{"label":"b","seconds":null}])");
}

TEST(Write, RecordPrettyForm) {
    const std::string file = json::to_pretty(sample_project());
    EXPECT_EQ(file,
              "{\n"
              "  \"id\": \"p1\",\n"
              "  \"name\": \"say \\\"hi\\\" \\\\ back\\nnext\\u001f 中文\",\n"
              "  \"createdAt\": -5,\n"
              "  \"updatedAt\": 9223372036854775807,\n"
              "  \"nodeCount\": 2,\n"
              "  \"rootPath\": null,\n"
              "  \"category\": \"drama\",\n"
              "  \"scriptProjectName\": null,\n"
              "  \"scriptProjectDir\": null,\n"
              "  \"comicProjectName\": null,\n"
              "  \"comicProjectDir\": null,\n"
              "  \"nodesJson\": \"[{\\\"id\\\":\\\"n1\\\",\\\"label\\\":\\\"a\\\\\\\"b\\\"}]\",\n"
              "  \"edgesJson\": \"[]\",\n"
              "  \"viewportJson\": \"{\\\"x\\\":0,\\\"y\\\":0,\\\"zoom\\\":1}\",\n"
              "  \"historyJson\": \"[]\"\n"
              "}");
    // Fifteen fields and two braces make the seventeen lines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 16);  // seventeen lines, none after the brace
}

TEST(Write, NestedPrettyForm) {
    // The cover is left out of the initializer and so is written as null, while the empty extra
    // and thumbnail are present and written as {} and []. The shot inside the list is indented by
    // its depth, six spaces for its keys.
    Scene scene{.title = "t", .shots = {{"a", 1}}, .extra = json::Value::object(), .thumbnail = {}, .ratio = 1.5};
    EXPECT_EQ(json::to_pretty(scene),
              "{\n"
              "  \"title\": \"t\",\n"
              "  \"shots\": [\n"
              "    {\n"
              "      \"label\": \"a\",\n"
              "      \"seconds\": 1\n"
              "    }\n"
              "  ],\n"
              "  \"cover\": null,\n"
              "  \"extra\": {},\n"
              "  \"thumbnail\": [],\n"
              "  \"ratio\": 1.5\n"
              "}");
}

TEST(Write, FieldsOmittedWhenAbsentLeaveTheirKeyOut) {
    EXPECT_EQ(json::to_compact(Part{.type = "t"}), R"({"type":"t","note":null})");
    // The type is a plain field, so it is written even when left at its empty default.
    EXPECT_EQ(json::to_compact(Part{.text = "x", .role = "r"}), R"({"type":"","text":"x","role":"r","note":null})");
    // An optional holding an empty string is present, so role keeps its key; only an optional
    // without a value drops it.
    EXPECT_EQ(json::to_pretty(Part{.type = "t", .role = ""}),
              "{\n  \"type\": \"t\",\n  \"role\": \"\",\n  \"note\": null\n}");
    // Read like any optional field: missing or null is absent.
    EXPECT_EQ(json::from_text<Part>(R"({"type":"t","text":null})").value(), Part{.type = "t"});
}

TEST(Write, ReadingBackGivesEqualRecords) {
    const Project project = sample_project();
    // The first way back reads the record straight from the pretty text.
    auto from_file = json::from_text<Project>(json::to_pretty(project));
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(*from_file, project);
    // The second way goes through a json::Value, which sorts the keys, so reading must find fields
    // by name and not by position.
    auto from_reply = json::from_value<Project>(json::parse(json::to_compact(project)).value());
    ASSERT_TRUE(from_reply) << from_reply.error();
    EXPECT_EQ(*from_reply, project);

    // The values sit at edges a round trip could blur: a shot without seconds beside one with 0,
    // an escaped NUL inside a string, a null nested in free-form JSON, the two ends of a byte's
    // range, and 0.1, which has no exact binary form and returns equal only if enough digits were
    // written.
    Scene scene{.title = "s",
                .shots = {{"a", 1}, {"b", std::nullopt}},
                .cover = Shot{"c", 0},
                .extra = json::parse(R"({"k":[1,-2,2.5,"\u0000",{"n":null}]})").value(),
                .thumbnail = {0, 255},
                .ratio = 0.1};
    EXPECT_EQ(json::from_text<Scene>(json::to_compact(scene)).value(), scene);
    EXPECT_EQ(json::from_text<Scene>(json::to_pretty(scene)).value(), scene);
}

}  // namespace
