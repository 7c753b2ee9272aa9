// Reading records in both forms: the command form (an already parsed value, no positions) and the
// file form (the whole text, document order, positions).
#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "read_forms.h"
#include "test_records.h"

namespace {

using json_test::command_form;
using json_test::outcome;

using json_test::Capabilities;
using json_test::Project;
using json_test::Reel;
using json_test::Scene;
using json_test::Shot;

// Feeds JSON texts to the record reader through both entrances and compares either the record
// obtained or the exact error message. kHead and kTail go around a `createdAt` value to make a
// full project text; a test that needs an extra leading key cuts off the opening brace with
// substr(1) and puts its own in front. Tables list a text per case with the outcome of each form,
// and at() appends the position that file-form messages carry. The shared texts are constant, so
// the tests do not depend on their order.
const std::string kHead = R"({"id":"p1","name":"n","createdAt":)";
const std::string kTail =
    R"(,"updatedAt":2,"nodeCount":3,"nodesJson":"[]","edgesJson":"[]","viewportJson":"{}","historyJson":"[]"})";

// A project with only its required keys and `createdAt` written as given.
std::string project_created_at(std::string_view created_at) {
    // The value is pasted in as raw JSON, so a string must bring its own quotes. kHead is 34
    // characters long, which puts the value at column 35; the column expectations for this text
    // rest on that.
    return kHead + std::string(created_at) + kTail;
}

// Lines and columns count from 1; column 0 stands for a text with no character to read.
std::string at(std::string_view message, std::size_t line, std::size_t column) {
    return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

TEST(RecordRead, RequiredKeysOnlyLeaveOptionalsAbsent) {
    for (auto result :
         {command_form<Project>(project_created_at("1")), json::from_text<Project>(project_created_at("1"))}) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->id, "p1");
        EXPECT_EQ(result->created_at, 1);
        EXPECT_EQ(result->node_count, 3);
        EXPECT_EQ(result->nodes_json, "[]");
        EXPECT_EQ(result->viewport_json, "{}");
        EXPECT_FALSE(result->root_path);
        EXPECT_FALSE(result->category);
        EXPECT_FALSE(result->comic_project_dir);
    }
}

// Integer fields take integers written without fraction or exponent, within the signed 64-bit range.
TEST(RecordRead, IntegerLimits) {
    struct Case {
        const char* written;
        std::string error;  // empty: accepted
    };
    // The wording depends on how the number was parsed. 9223372036854775808 still fits an unsigned
    // 64-bit integer, so it is an integer out of range (`invalid value`). 18446744073709551616
    // fits no 64-bit integer, becomes a floating point number and is refused by kind (`invalid
    // type`). `-0` is floating point as well, since an integer has no negative zero.
    const Case cases[] = {
        {"9223372036854775807", ""},
        {"-9223372036854775808", ""},
        {"-5", ""},
        {"0", ""},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {"1.0", "invalid type: floating point `1.0`, expected i64"},
        {"1e0", "invalid type: floating point `1.0`, expected i64"},
        {"2.5", "invalid type: floating point `2.5`, expected i64"},
        {"-0", "invalid type: floating point `-0.0`, expected i64"},
        {R"("5")", R"(invalid type: string "5", expected i64)"},
        {"null", "invalid type: null, expected i64"},
        {"true", "invalid type: boolean `true`, expected i64"},
        {"[1]", "invalid type: sequence, expected i64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string text = project_created_at(c.written);
        auto command = command_form<Project>(text);
        auto file = json::from_text<Project>(text);
        if (c.error.empty()) {
            ASSERT_TRUE(command) << command.error();
            ASSERT_TRUE(file) << file.error();
            EXPECT_EQ(command->created_at, std::stoll(c.written));
            EXPECT_EQ(file->created_at, std::stoll(c.written));
            continue;
        }
        EXPECT_EQ(outcome(command), c.error);
        // The file form places a fault after the value, or before it when it is a container.
        std::size_t column = kHead.size() + (c.written[0] == '[' ? 0 : std::strlen(c.written));
        // For `1.0` the column is 34 + 3 = 37, the last character of the number; for `[1]` it is
        // 34, the colon before the bracket.
        EXPECT_EQ(outcome(file), at(c.error, 1, column));
    }
}

TEST(RecordRead, RefusalsInBothForms) {
    struct Case {
        const char* name;
        std::string text;
        std::string command;  // "ok" or the error
        std::string file;     // "ok" or the error
    };
    // Fifteen elements without the closing bracket, so that a case can close the array, add a
    // sixteenth element or leave a trailing comma. The text has 64 characters; whatever follows
    // the next comma starts at column 66.
    const std::string full_array = R"(["p1","n",1,2,3,null,"c",null,null,null,null,"[]","[]","{}","[]")";
    // A missing field is reported at the closing brace, and the first gap in the order of the
    // field list is named: with `historyJson` and `id` given, that is `name`. A wrong kind is met
    // earlier, while the keys are walked, so `{"id":5}` complains about 5 and not about the absent
    // `name`. An array must fill optional places too, with null if need be. When it is too long,
    // the command form knows the full count, 16, while the file form stops at the first character
    // of the sixteenth element.
    const Case cases[] = {
        {"optional null", R"({"category":null,)" + project_created_at("1").substr(1), "ok", "ok"},
        {"required null", R"({"name":null,"id":"p1"})", "invalid type: null, expected a string",
         at("invalid type: null, expected a string", 1, 12)},
        {"missing required", R"({"id":"p1","name":"n","createdAt":1,"updatedAt":2})", "missing field `nodeCount`",
         at("missing field `nodeCount`", 1, 50)},
        {"missing in field order", R"({"historyJson":"","id":"p1"})", "missing field `name`",
         at("missing field `name`", 1, 28)},
        {"snake case keys skipped",
         R"({"id":"p1","name":"n","category":"c","created_at":1,"updated_at":2,"node_count":3,"nodes_json":""})",
         "missing field `createdAt`", at("missing field `createdAt`", 1, 98)},
        {"ill-typed value wins over missing key", R"({"id":5})", "invalid type: integer `5`, expected a string",
         at("invalid type: integer `5`, expected a string", 1, 7)},
        // The command form walks keys in byte order, the file form in document order.
        {"first fault by walk order", R"({"name":5,"createdAt":"x"})", R"(invalid type: string "x", expected i64)",
         at("invalid type: integer `5`, expected a string", 1, 9)},
        {"not a record", R"("p1")", R"(invalid type: string "p1", expected struct Project)",
         at(R"(invalid type: string "p1", expected struct Project)", 1, 4)},
        {"number instead of record", "7", "invalid type: integer `7`, expected struct Project",
         at("invalid type: integer `7`, expected struct Project", 1, 1)},
        {"null instead of record", "null", "invalid type: null, expected struct Project",
         at("invalid type: null, expected struct Project", 1, 4)},
        {"array form", full_array + "]", "ok", "ok"},
        {"short array", R"(["p1","n",1,2,3,null,null,null,null,null,null,"[]","[]","{}"])",
         "invalid length 14, expected struct Project with 15 elements",
         at("invalid length 14, expected struct Project with 15 elements", 1, 61)},
        {"optional place must be filled", R"(["p1","n",1,2,3])",
         "invalid length 5, expected struct Project with 15 elements",
         at("invalid length 5, expected struct Project with 15 elements", 1, 16)},
        {"long array", full_array + R"(,"extra"])", "invalid length 16, expected fewer elements in array",
         at("trailing characters", 1, 66)},
        {"long array, trailing comma", full_array + ",]", "argument does not parse: trailing comma at line 1 column 66",
         at("trailing comma", 1, 66)},
        {"ill-typed array element", R"(["p1",null])", "invalid type: null, expected a string",
         at("invalid type: null, expected a string", 1, 10)},
        {"unknown keys of any shape",
         R"({"x":{"y":[1,{"z":null}],"w":"\u00e9"},"x":2,)" + project_created_at("1").substr(1), "ok", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(command_form<Project>(c.text)), c.command);
        EXPECT_EQ(outcome(json::from_text<Project>(c.text)), c.file);
    }
}

TEST(RecordRead, FileFormTextRules) {
    const std::string record = project_created_at("1");
    struct Case {
        const char* name;
        std::string text;
        std::string file;
    };
    // The cuts fall at known places: 35 characters end right after the `1` of `createdAt`, 36
    // include the comma, and 40 end inside the key `updatedAt`. A duplicate is reported at the
    // closing quote of the second key, before its value, and a null counts as the first
    // occurrence. Keys are compared after unescaping. The value of an unknown key is skipped, yet
    // its syntax is still checked.
    const Case cases[] = {
        {"white space around", " \n\t" + record + "\n\n  \r\n", "ok"},
        {"trailing text", record + "\n x", at("trailing characters", 2, 2)},
        {"second value", record + record, at("trailing characters", 1, record.size() + 1)},
        {"byte-order mark", "\xEF\xBB\xBF" + record, at("expected value", 1, 1)},
        {"empty file", "", at("EOF while parsing a value", 1, 0)},
        {"cut short", record.substr(0, 40), at("EOF while parsing a string", 1, 40)},
        {"cut after a value", record.substr(0, 35), at("EOF while parsing an object", 1, 35)},
        {"cut after a comma", record.substr(0, 36), at("EOF while parsing a value", 1, 36)},
        {"duplicate key", R"({"name":"a","name":"b"})", at("duplicate field `name`", 1, 18)},
        {"duplicate after null", R"({"category":null,"id":"x","category":"c"})",
         at("duplicate field `category`", 1, 36)},
        {"unknown key twice", R"({"extra":1,"extra":2,)" + record.substr(1), "ok"},
        {"syntax inside skipped value", R"({"extra":[1,}])", at("expected value", 1, 13)},
        {"escaped key matches", R"({"n\u0061me":5})", at("invalid type: integer `5`, expected a string", 1, 14)},
        {"keys are case-sensitive", R"({"ID":"p1","Name":"n"})", at("missing field `id`", 1, 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(json::from_text<Project>(c.text)), c.file);
    }
}

TEST(RecordRead, CommandFormKeepsLastOfDuplicateKeys) {
    // `name` occurs three times, as "a", "b" and "n". Parsing keeps the last of equal keys before
    // the record is read, so no duplicate is left to refuse; the file form sees the text itself
    // and would refuse it.
    auto project = command_form<Project>(R"({"name":"a","name":"b",)" + project_created_at("1").substr(1));
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(project->name, "n");  // the later "name" of the shared tail
}

TEST(RecordRead, DeeplyNestedUnknownValueIsPassedOver) {
    // The value of an unknown key must be skipped without counting levels against the nesting
    // limit, and a skip that recursed once per bracket could exhaust the stack at this depth.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto project = json::from_text<Project>(R"({"deep":)" + deep + "," + project_created_at("1").substr(1));
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(project->id, "p1");
}

TEST(RecordRead, DefaultsForMissingFieldsAndNullRefused) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: compare with `expected`
        Capabilities expected;
        std::size_t file_column = 0;
    };
    // An array may stop early when the remaining fields have defaults: `[true,"e","t",20]` fills
    // four of the six and leaves the last two at 0. A default covers a missing key only, so null
    // is still refused. 18446744073709551615 must arrive exactly, which neither a signed 64-bit
    // integer nor a double could manage.
    const Case cases[] = {
        {"empty object", "{}", "", {}},
        {"some keys",
         R"({"push":true,"challenge_cache_seconds":30,"other":[1]})",
         "",
         {.push = true, .challenge_cache_seconds = 30}},
        {"short array",
         R"([true,"e","t",20])",
         "",
         {.push = true, .events_url = "e", .ticket_url = "t", .heartbeat_interval_seconds = 20}},
        {"empty array", "[]", "", {}},
        {"null", R"({"push":null})", "invalid type: null, expected a boolean", {}, 12},
        {"negative", R"({"offline_grace_seconds":-1})", "invalid value: integer `-1`, expected u64", {}, 27},
        {"fraction",
         R"({"heartbeat_interval_seconds":1.5})",
         "invalid type: floating point `1.5`, expected u64",
         {},
         33},
        {"largest",
         R"({"challenge_cache_seconds":18446744073709551615})",
         "",
         {.challenge_cache_seconds = 18446744073709551615u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = command_form<Capabilities>(c.text);
        auto file = json::from_text<Capabilities>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(command) << command.error();
            ASSERT_TRUE(file) << file.error();
            EXPECT_EQ(*command, c.expected);
            EXPECT_EQ(*file, c.expected);
        } else {
            EXPECT_EQ(outcome(command), c.error);
            EXPECT_EQ(outcome(file), at(c.error, 1, c.file_column));
        }
    }
    // One element more than there are fields. The command form counts the finished array; the file
    // form stops at the extra `4`, column 21.
    const std::string seven = R"([true,"e","t",1,2,3,4])";
    EXPECT_EQ(outcome(command_form<Capabilities>(seven)), "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(outcome(json::from_text<Capabilities>(seven)), at("trailing characters", 1, 21));
}

TEST(RecordRead, NestedRecordsListsBytesAndFreeJson) {
    const std::string text = R"({
  "title": "opening",
  "shots": [{"label": "a", "seconds": 3}, {"label": "b", "seconds": null}, ["c", 4]],
  "cover": {"label": "poster"},
  "extra": {"z": [1, 2.5, "x"], "a": null},
  "thumbnail": [0, 127, 255],
  "ratio": 16
})";
    // Shots may mix the object form and the array form, and `seconds` ends up empty whether it is
    // null or missing. `16` fills a double although it is written as an integer. The free JSON has
    // its keys in another order here, which must not affect the comparison.
    Scene expected{
        .title = "opening",
        .shots = {{"a", 3}, {"b", std::nullopt}, {"c", 4}},
        .cover = Shot{"poster", std::nullopt},
        .extra = json::Value::parse(R"({"a":null,"z":[1,2.5,"x"]})"),
        .thumbnail = {0, 127, 255},
        .ratio = 16.0,
    };
    auto command = command_form<Scene>(text);
    auto file = json::from_text<Scene>(text);
    ASSERT_TRUE(command) << command.error();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*command, expected);
    EXPECT_EQ(*file, expected);

    struct Case {
        const char* name;
        std::string text;
        std::string command;
        std::string file;
    };
    // A fault inside a nested value keeps its plain message, without a path, and its column counts
    // from the start of the whole text. In `{"shots":[{}]}` the shot's missing `label` is reported
    // before the scene's missing `title`, because the inner record is finished first.
    // `"extra":null` counts as a value, so the read goes on to miss `ratio`; leaving `extra` out
    // is a fault of its own.
    const Case cases[] = {
        {"element of a list", R"({"shots":[{"label":"a"},{"label":1}]})",
         "invalid type: integer `1`, expected a string", at("invalid type: integer `1`, expected a string", 1, 34)},
        {"missing inside a nested record", R"({"shots":[{}]})", "missing field `label`",
         at("missing field `label`", 1, 12)},
        {"byte out of range", R"({"thumbnail":[255,256]})", "invalid value: integer `256`, expected u8",
         at("invalid value: integer `256`, expected u8", 1, 21)},
        {"list of another kind", R"({"shots":"a"})", R"(invalid type: string "a", expected a sequence)",
         at(R"(invalid type: string "a", expected a sequence)", 1, 12)},
        {"free JSON may be null but not missing", R"({"title":"t","shots":[],"extra":null,"thumbnail":[]})",
         "missing field `ratio`", at("missing field `ratio`", 1, 52)},
        {"free JSON missing", R"({"title":"t","shots":[],"thumbnail":[],"ratio":1})", "missing field `extra`",
         at("missing field `extra`", 1, 49)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(command_form<Scene>(c.text)), c.command);
        EXPECT_EQ(outcome(json::from_text<Scene>(c.text)), c.file);
    }
}

TEST(RecordRead, MapsOfFreeKeysKeepTheLaterOfTwiceGivenKeys) {
    const std::string text = R"({"shots": {"b": {"label": "x"}, "a": ["y", 2], "b": {"label": "z", "seconds": 1}}})";
    // The later `b` replaces the earlier one whole. Map keys are data, so giving one twice is no
    // duplicate field, even in the file form.
    const Reel expected{{{"a", {"y", 2}}, {"b", {"z", 1}}}};
    // A Result that holds an error is unequal to any record, so success needs no check of its own.
    EXPECT_EQ(command_form<Reel>(text), expected);
    EXPECT_EQ(json::from_text<Reel>(text), expected);
    // Entries come out in the map's key order, and the shot that was read from an array is written
    // as an object.
    EXPECT_EQ(json::to_compact(expected), R"({"shots":{"a":{"label":"y","seconds":2},"b":{"label":"z","seconds":1}}})");
    EXPECT_EQ(json::from_text<Reel>(R"({"shots":{}})"), Reel{});

    struct Case {
        const char* name;
        std::string text;
        std::string command;
        std::string file;
    };
    const Case cases[] = {
        {"not an object", R"({"shots":[]})", "invalid type: sequence, expected a map",
         at("invalid type: sequence, expected a map", 1, 9)},
        {"ill-typed entry", R"({"shots":{"a":5}})", "invalid type: integer `5`, expected struct Shot",
         at("invalid type: integer `5`, expected struct Shot", 1, 15)},
        {"missing inside an entry", R"({"shots":{"a":{}}})", "missing field `label`",
         at("missing field `label`", 1, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(command_form<Reel>(c.text)), c.command);
        EXPECT_EQ(outcome(json::from_text<Reel>(c.text)), c.file);
    }
}

TEST(RecordRead, NestingLimitCountsRecordsAndLists) {
    // 127 levels (the record and 126 lists) are read; the 128th opening bracket is refused.
    auto nested = [](int depth) {
        // The record is the first level, hence one bracket fewer than `depth`; `{"extra":` takes
        // up the first 9 characters.
        return R"({"extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // Reaching the complaint about `title` at the closing brace shows that the nested value was
    // read to its end: 9 + 126 + 126 + 1 = 262.
    auto ok = json::from_text<Scene>(nested(127));
    EXPECT_EQ(outcome(ok), at("missing field `title`", 1, 262));
    // The 127th `[` opens level 128 and stands at column 9 + 127 = 136.
    EXPECT_EQ(outcome(json::from_text<Scene>(nested(128))), at("recursion limit exceeded", 1, 136));
}

}  // namespace
