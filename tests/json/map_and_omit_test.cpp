// Map members (a JSON object of one value type) and optionals left out of the output when absent.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "read_forms.h"

namespace {

using json_test::command_form;
using json_test::outcome;

// Checks how map members and optionals are read and written, using one record that has two maps,
// an optional left out when absent and an optional written as null. The json_record function below
// binds each member to its key, and the reader and writer find it through the record's type. Texts
// are read in the command form and in the file form, which accept the same input but word their
// errors differently. Writing is checked as exact text, since key order and omitted fields are
// part of the format.
struct Options {
    std::string name;
    std::map<std::string, json::Value> flags;
    std::map<std::string, std::int64_t> counts;
    std::optional<std::string> note;
    std::optional<std::int64_t> ceiling;
    bool operator==(const Options&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<Options>) {
    // The order of this list is the order of keys in the output and of elements in the array form,
    // so moving a line changes both. A default lets a field be left off the end of an array, which
    // the last field, without one, does not allow.
    return json::record<Options>("Options",
        json::field("name", &Options::name),
        json::field_or_default("flags", &Options::flags),
        json::field_or_default("counts", &Options::counts),
        json::field_or_default("note", &Options::note).omit_when_absent(),
        json::field("ceiling", &Options::ceiling));
}
// clang-format on

TEST(MapMember, ReadsInBothForms) {
    struct Case {
        const char* name;
        std::string text;
        std::string command;  // outcome of the command form
        std::string file;     // outcome of the file form
    };
    // The file form adds a place to the same message. A null or a string is placed at its last
    // character: null fills columns 21 to 24, hence 24. An array is placed just before its
    // bracket, at column 20. A missing map reads as empty, but an explicit null is refused.
    const Case cases[] = {
        {"object", R"({"name":"n","flags":{"b":1,"a":[true]}})", "ok", "ok"},
        {"missing map is empty", R"({"name":"n"})", "ok", "ok"},
        {"null map", R"({"name":"n","flags":null})", "invalid type: null, expected a map",
         "invalid type: null, expected a map at line 1 column 24"},
        {"array as map", R"({"name":"n","flags":[1]})", "invalid type: sequence, expected a map",
         "invalid type: sequence, expected a map at line 1 column 20"},
        {"string as map", R"({"name":"n","flags":"x"})", R"(invalid type: string "x", expected a map)",
         R"(invalid type: string "x", expected a map at line 1 column 23)"},
        {"value of the wrong type", R"({"name":"n","counts":{"a":1.5}})",
         "invalid type: floating point `1.5`, expected i64",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(command_form<Options>(c.text)), c.command);
        EXPECT_EQ(outcome(json::from_text<Options>(c.text)), c.file);
    }
}

TEST(MapMember, KeysInByteOrderAndLastRepeatWins) {
    // Bytes decide the order, not the alphabet: Z is 0x5A, a is 0x61, and the accented letter
    // starts with 0xC3 and so comes last. The second b replaces the value 1 with 5.
    const std::string text = R"({"name":"n","counts":{"b":1,"a":2,"é":3,"Z":4,"b":5}})";
    for (auto result : {command_form<Options>(text), json::from_text<Options>(text)}) {
        ASSERT_TRUE(result) << result.error();
        std::string order;
        for (const auto& [key, count] : result->counts)
            order += key + "=" + std::to_string(count) + " ";
        EXPECT_EQ(order, "Z=4 a=2 b=5 é=3 ");
    }
}

TEST(MapMember, WrittenAsObject) {
    Options options{.name = "n", .flags = {{"b", 1}, {"a", json::Value::array({true})}}};
    // Empty maps are written as {} and the absent ceiling as null; only the note disappears.
    EXPECT_EQ(json::to_compact(options), R"({"name":"n","flags":{"a":[true],"b":1},"counts":{},"ceiling":null})");
    EXPECT_EQ(json::to_pretty(Options{.name = "n", .counts = {{"x", 1}}}),
              "{\n  \"name\": \"n\",\n  \"flags\": {},\n  \"counts\": {\n    \"x\": 1\n  },\n  \"ceiling\": null\n}");
}

TEST(OmitWhenAbsent, LeavesOnlyThatFieldOut) {
    Options with_note{.name = "n", .note = "hi", .ceiling = 3};
    EXPECT_EQ(json::to_compact(with_note), R"({"name":"n","flags":{},"counts":{},"note":"hi","ceiling":3})");
    EXPECT_EQ(json::to_compact(Options{.name = "n"}), R"({"name":"n","flags":{},"counts":{},"ceiling":null})");
    // Written and read back, the record is the same.
    auto back = json::from_text<Options>(json::to_pretty(with_note));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, with_note);
}

// Defaulted fields, optional ones included, may be left off the end of the array form; a plain
// optional may not.
TEST(MapMember, ArrayFormEnds) {
    // The length in the message is not the one element given. The three defaulted fields after the
    // name are filled in, and reading stops at index 4, the ceiling, which has to be there.
    EXPECT_EQ(outcome(command_form<Options>(R"(["n"])")), "invalid length 4, expected struct Options with 5 elements");
    EXPECT_EQ(outcome(command_form<Options>(R"(["n",{},{},null,null])")), "ok");
    auto read = command_form<Options>(R"(["n",{"a":null},{},"x",7])");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->note, "x");
    // A null inside a map is an ordinary value, so its key stays, although a null in place of the
    // whole map is refused.
    EXPECT_EQ(read->flags.at("a"), json::Value());
}

}  // namespace
