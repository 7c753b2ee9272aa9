// ProjectRecord in its three JSON forms: the command form (`record` argument), the file form
// (project.json) and the writers.
#include "commands/project_state/record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/parse.h"
#include "project_fixture.h"

namespace {

using namespace commands::project_state;

// Works in two stages: the text becomes a JSON value, then the value becomes a record. The second
// stage no longer knows where in the text a value stood, so its messages carry no line and column.
// The prefix tells a text that is not JSON from a fault of the record.
std::string command_outcome(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return "argument does not parse: " + value.error();
    auto record = project_record_from_value(*value);
    return record ? "ok" : record.error();
}

// Reads the record straight from the text, which is why the same faults end in a line and column
// here.
std::string file_outcome(std::string_view text) {
    auto record = deserialize_project_record(text);
    return record ? "ok" : record.error();
}

// The nine required keys, `createdAt` as written.
std::string with_created_at(std::string_view created_at, std::string_view extra = "") {
    // `created_at` is put in unquoted, so a case can try any JSON value there. `extra` follows it
    // directly and has to begin with a comma. The value starts in column 35, which explains the
    // columns expected below: `1.0` ends in column 37, and the 19 digits of 2^63 end in column 53.
    return R"({"id":"p1","name":"n","createdAt":)" + std::string(created_at) + std::string(extra) +
           R"(,"updatedAt":2,"nodeCount":3,"nodesJson":"[]","edgesJson":"[]","viewportJson":"{}","historyJson":"[]"})";
}

// The record by position instead of by key: the fifteen places follow the field order, with null
// for the optional fields left unset. The seventh place, "c", is the category.
const std::string kArray15 = R"(["p1","n",1,2,3,null,"c",null,null,null,null,"[]","[]","{}","[]"])";

TEST(ProjectRecordRead, BothFormsTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string command;  // expected outcome of the command form
        std::string file;     // expected outcome of the file form
    };
    // 2^63 is one more than the largest i64. A number with a fraction or an exponent is refused
    // even when its value is whole. An ill-typed value is reported where it stands, before the end
    // of the object can show which keys are missing. With sixteen elements the forms differ: the
    // command form counts the finished array, while the file form stops after the fifteenth and
    // finds the extra 0 in column 66 as trailing text.
    const Case cases[] = {
        {"required keys only", with_created_at("1"), "ok", "ok"},
        {"optional null", with_created_at("1", R"(,"category":null,"rootPath":null)"), "ok", "ok"},
        {"required null", R"({"name":null})", "invalid type: null, expected a string",
         "invalid type: null, expected a string at line 1 column 12"},
        {"missing nodeCount",
         R"({"id":"p","name":"n","createdAt":1,"updatedAt":2,"nodesJson":"","edgesJson":"","viewportJson":"","historyJson":""})",
         "missing field `nodeCount`", "missing field `nodeCount` at line 1 column 114"},
        {"largest i64", with_created_at("9223372036854775807"), "ok", "ok"},
        {"smallest i64", with_created_at("-9223372036854775808"), "ok", "ok"},
        {"2^63", with_created_at("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 53"},
        {"zero fraction", with_created_at("1.0"), "invalid type: floating point `1.0`, expected i64",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 37"},
        {"exponent", with_created_at("1e3"), "invalid type: floating point `1000.0`, expected i64",
         "invalid type: floating point `1000.0`, expected i64 at line 1 column 37"},
        {"digits in a string", with_created_at(R"("1")"), R"(invalid type: string "1", expected i64)",
         R"(invalid type: string "1", expected i64 at line 1 column 37)"},
        {"snake_case keys",
         R"({"id":"p","name":"n","category":"c","created_at":1,"updated_at":2,"node_count":3,"nodes_json":"","edges_json":"","viewport_json":"","history_json":""})",
         "missing field `createdAt`", "missing field `createdAt` at line 1 column 150"},
        {"ill-typed beats missing", R"({"nodeCount":true})", "invalid type: boolean `true`, expected i64",
         "invalid type: boolean `true`, expected i64 at line 1 column 17"},
        {"array of fifteen", kArray15, "ok", "ok"},
        {"array of fourteen", R"(["p1","n",1,2,3,null,"c",null,null,null,null,"[]","[]","{}"])",
         "invalid length 14, expected struct ProjectRecord with 15 elements",
         "invalid length 14, expected struct ProjectRecord with 15 elements at line 1 column 60"},
        {"array of sixteen", kArray15.substr(0, kArray15.size() - 1) + ",0]",
         "invalid length 16, expected fewer elements in array", "trailing characters at line 1 column 66"},
        {"not a struct", "5", "invalid type: integer `5`, expected struct ProjectRecord",
         "invalid type: integer `5`, expected struct ProjectRecord at line 1 column 1"},
    };
    for (const auto& c : cases) {
        // Both readers get the same text, so each case also pins how far their messages agree.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(command_outcome(c.text), c.command);
        EXPECT_EQ(file_outcome(c.text), c.file);
    }
}

TEST(ProjectRecordRead, FileFormOnlyFaults) {
    const std::string record = with_created_at("1");
    // White space after the record is allowed, line breaks included; any other character is not,
    // and its position is counted on from the last line break.
    EXPECT_EQ(file_outcome(record + "\n\n  \t\r\n"), "ok");
    EXPECT_EQ(file_outcome(record + "\nx"), "trailing characters at line 2 column 1");
    EXPECT_NE(file_outcome("\xEF\xBB\xBF" + record), "ok");
    // The fault is placed at the end of the repeated key, here column 18. In the next line the
    // first value is null, and the key still counts as seen.
    EXPECT_EQ(file_outcome(R"({"name":"a","name":"a","id":"p"})"), "duplicate field `name` at line 1 column 18");
    EXPECT_EQ(file_outcome(R"({"category":null,"category":"c"})"), "duplicate field `category` at line 1 column 27");
    // Keys the record does not define may repeat.
    EXPECT_EQ(file_outcome(with_created_at("1", R"(,"x":1,"x":2)")), "ok");
}

TEST(ProjectRecordRead, ValuesLandInTheirFields) {
    // The array form carries 1, 2 and 3 in neighbouring places, so two swapped number fields would
    // show.
    auto record = deserialize_project_record(kArray15);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->id, "p1");
    EXPECT_EQ(record->created_at, 1);
    EXPECT_EQ(record->updated_at, 2);
    EXPECT_EQ(record->node_count, 3);
    EXPECT_EQ(record->category, "c");
    EXPECT_FALSE(record->root_path);
    EXPECT_EQ(record->viewport_json, "{}");
    // A negative date passes through the command form and the writer unchanged. The comma in the
    // searched text makes sure that the number ends after the 5.
    auto negative = project_record_from_value(*json::parse(with_created_at("-5")));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->created_at, -5);
    EXPECT_NE(serialize_project_record(*negative).find(R"("createdAt":-5,)"), std::string::npos);
}

TEST(ProjectRecordWrite, CompactFormHasEveryKeyInFieldOrder) {
    // Optional fields that are not set are written as null, not left out, so every record has the
    // same keys in the same order.
    auto record = project_test::make_record("p1", "n");
    EXPECT_EQ(
        serialize_project_record(record),
        R"({"id":"p1","name":"n","createdAt":1000,"updatedAt":2000,"nodeCount":0,"rootPath":null,)"
        R"("category":null,"scriptProjectName":null,"scriptProjectDir":null,"comicProjectName":null,)"
        R"("comicProjectDir":null,"nodesJson":"[]","edgesJson":"[]","viewportJson":"{\"x\":0,\"y\":0,\"zoom\":1}",)"
        R"("historyJson":"{}"})");
    // An empty root path is a value of its own and is written as "", not as null. The summary
    // keeps the record's key order and ends before the four canvas texts.
    record.root_path = "";
    EXPECT_EQ(serialize_project_summary(summary_of(record)),
              R"({"id":"p1","name":"n","createdAt":1000,"updatedAt":2000,"nodeCount":0,"rootPath":"",)"
              R"("category":null,"scriptProjectName":null,"scriptProjectDir":null,"comicProjectName":null,)"
              R"("comicProjectDir":null})");
}

TEST(ProjectRecordWrite, ProjectFileIsSeventeenLines) {
    // The name mixes what must be escaped (quote, backslash, control character) with Chinese
    // characters, which are written as they are. The line break in `nodes_json` has to come out as
    // \n, or the file would gain a line.
    auto record = project_test::make_record("p1", "名字 \"q\" \\ \x1f");
    record.root_path = "/r";
    record.nodes_json = "[\n]";
    const std::string file = serialize_project_json(record);
    EXPECT_EQ(file,
              "{\n"
              "  \"id\": \"p1\",\n"
              "  \"name\": \"名字 \\\"q\\\" \\\\ \\u001f\",\n"
              "  \"createdAt\": 1000,\n"
              "  \"updatedAt\": 2000,\n"
              "  \"nodeCount\": 0,\n"
              "  \"rootPath\": \"/r\",\n"
              "  \"category\": null,\n"
              "  \"scriptProjectName\": null,\n"
              "  \"scriptProjectDir\": null,\n"
              "  \"comicProjectName\": null,\n"
              "  \"comicProjectDir\": null,\n"
              "  \"nodesJson\": \"[\\n]\",\n"
              "  \"edgesJson\": \"[]\",\n"
              "  \"viewportJson\": \"{\\\"x\\\":0,\\\"y\\\":0,\\\"zoom\\\":1}\",\n"
              "  \"historyJson\": \"{}\"\n"
              "}");
    // Seventeen lines have sixteen line breaks, since none follows the closing brace.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 16);
    // Reading the written text back must give an equal record, escapes, null fields and the line
    // break inside the canvas text included.
    auto back = deserialize_project_record(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, record);
}

}  // namespace
