// Fields read under a second key, and fields whose null reads as their default.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "read_forms.h"

namespace {

using json_test::command_form;
using json_test::outcome;

// Tests a record whose fields differ in how they treat a second key, a null and an absent value.
// json_record attaches those rules to the members of Clip, and the first test reads each text in
// both forms, comparing the outcome and, on success, the whole record. The second test writes a
// record back and checks which key is used and what is left out. The default of `url` is a
// non-empty text, so a field that fell back to its default can be told from one read as empty.
struct Clip {
    std::string url = "none";
    std::string job;
    std::optional<std::string> poster;
    std::string note;
    bool operator==(const Clip&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<Clip>) {
    // Only `url` accepts null in place of a value; `note` has a default too, but without the mark
    // it covers absence alone. `job` has no default, so one of its two keys must be present.
    return json::record<Clip>("Clip",
        json::field_or_default("url", &Clip::url).null_as_default(),
        json::field("job", &Clip::job).also_key("id"),
        json::field("poster", &Clip::poster).omit_when_absent(),
        json::field_or_default("note", &Clip::note));
}
// clang-format on

TEST(SecondKeyAndNullDefault, ReadInBothForms) {
    struct Case {
        const char* name;
        std::string text;
        std::string command;  // "ok" or the command form's message
        std::string file;     // "ok" or the file form's message
        Clip expected{};
    };
    // Both keys of `job` in one object are a duplicate in either form, reported under the first
    // key. `id` given twice differs: parsing has already kept only "j2" for the command form,
    // while the file form sees both. In an array only the trailing `note` may be left off, so
    // three elements pass and two do not.
    const Case cases[] = {
        {"first key", R"({"job":"j1"})", "ok", "ok", {.job = "j1"}},
        {"second key", R"({"id":"j1","url":"u"})", "ok", "ok", {.url = "u", .job = "j1"}},
        {"both keys", R"({"job":"j1","id":"j2"})", "duplicate field `job`",
         "duplicate field `job` at line 1 column 16"},
        {"both keys, second first", R"({"id":"j2","job":"j1"})", "duplicate field `job`",
         "duplicate field `job` at line 1 column 16"},
        {"second key twice in text",
         R"({"id":"j1","id":"j2"})",
         "ok",
         "duplicate field `job` at line 1 column 15",
         {.job = "j2"}},
        {"neither key", R"({"url":"u"})", "missing field `job`", "missing field `job` at line 1 column 11"},
        {"keys are exact", R"({"ID":"j1"})", "missing field `job`", "missing field `job` at line 1 column 11"},
        {"wrong kind under the second key", R"({"id":5})", "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a string at line 1 column 7"},
        {"null reads as the default", R"({"url":null,"job":"j"})", "ok", "ok", {.job = "j"}},
        {"null without the mark is refused", R"({"job":"j","note":null})", "invalid type: null, expected a string",
         "invalid type: null, expected a string at line 1 column 22"},
        {"other kinds still refused", R"({"url":1,"job":"j"})", "invalid type: integer `1`, expected a string",
         "invalid type: integer `1`, expected a string at line 1 column 8"},
        {"array with null", R"([null,"j",null])", "ok", "ok", {.job = "j"}},
        {"array with values", R"(["u","j","p","n"])", "ok", "ok", {.url = "u", .job = "j", .poster = "p", .note = "n"}},
        {"array too short", R"(["u","j"])", "invalid length 2, expected struct Clip with 4 elements",
         "invalid length 2, expected struct Clip with 4 elements at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = command_form<Clip>(c.text);
        auto file = json::from_text<Clip>(c.text);
        EXPECT_EQ(outcome(command), c.command);
        EXPECT_EQ(outcome(file), c.file);
        if (command) {
            EXPECT_EQ(*command, c.expected);
        }
        // Rows whose command form fails leave `expected` unfilled, so there is nothing to compare
        // with.
        if (file && c.command == "ok") {
            EXPECT_EQ(*file, c.expected);
        }
    }
}

TEST(SecondKeyAndNullDefault, WrittenUnderTheFirstKey) {
    Clip clip{.url = "u", .job = "j"};
    // The absent poster is left out, whereas the empty note is still written. Keys follow the
    // field list.
    EXPECT_EQ(json::to_compact(clip), R"({"url":"u","job":"j","note":""})");
    // The value form sorts its keys, hence `job` before `url`.
    EXPECT_EQ(json::to_value(clip).dump(), R"({"job":"j","note":"","url":"u"})");
}

}  // namespace
