// The crop and merge argument records and the storyboard metadata record, as the command form reads
// them (the generic reader messages are tested with the JSON reader).
#include "commands/image/payloads.h"

#include <gtest/gtest.h>

#include "commands/image/storyboard_metadata.h"
#include "core/json/parse.h"

namespace {

using namespace commands::image;
using json::Value;

// Gives "ok" or the reader's message, so a table row can hold either as plain text. The text
// itself must be valid JSON, because the parse result is unwrapped without a check.
template <class T>
std::string outcome(const char* text) {
    auto read = json::from_value<T>(json::parse(text).value());
    return read ? "ok" : read.error();
}

// The nine mandatory fields without the outer braces, so that a case can append more. A key
// appended a second time replaces the first value, which is how the cases below spoil a single
// field of a record that is otherwise valid.
constexpr const char* kRequired =
    R"("frameSources":["a"],"rows":2,"cols":3,"cellGap":4,"outerPadding":5,"noteHeight":6,"fontSize":7,)"
    R"("backgroundColor":"#000","maxDimension":8)";

}  // namespace

TEST(StoryboardPayloads, MergeRecord) {
    struct Case {
        // Owned strings, because many rows are joined from pieces at run time.
        std::string json;
        std::string outcome;
    };
    const std::string required = kRequired;
    // Unknown keys are ignored and names must match exactly, so neither "FrameSources" nor
    // "frame_sources" counts. A wrong type is reported even when other mandatory fields are
    // missing, as the lone cellGap shows. With both rows and cols wrong, the message is about
    // cols, although rows comes first in the text. The array form is positional and needs all 16
    // elements, with null for the seven optional ones; 15 and 17 fail with different messages.
    const Case cases[] = {
        {"{" + required + "}", "ok"},
        {"{" + required + R"(,"showFrameIndex":null,"notePlacement":"","frameNotes":["","b"],"other":{"x":[1]}})",
         "ok"},
        {R"({"FrameSources":[],"frame_sources":[]})", "missing field `frameSources`"},
        {R"({"frameSources":[],"rows":1})", "missing field `cols`"},
        {R"({"cellGap":"1"})", "invalid type: string \"1\", expected u32"},
        {R"({"rows":"2","cols":"3"})", "invalid type: string \"3\", expected u32"},
        {"{" + required + R"(,"rows":2.0})", "invalid type: floating point `2.0`, expected u32"},
        {"{" + required + R"(,"rows":-1})", "invalid value: integer `-1`, expected u32"},
        {"{" + required + R"(,"rows":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"{" + required + R"(,"backgroundColor":null})", "invalid type: null, expected a string"},
        {"{" + required + R"(,"showFrameIndex":"true"})", "invalid type: string \"true\", expected a boolean"},
        {"{" + required + R"(,"frameSources":"a"})", "invalid type: string \"a\", expected a sequence"},
        {"{" + required + R"(,"frameSources":["a",null]})", "invalid type: null, expected a string"},
        {R"([["a"],2,3,4,5,6,7,"#000",8,null,null,null,null,null,null,null])", "ok"},
        {R"([["a"],2,3,4,5,6,7,"#000",8,null,null,null,null,null,null])",
         "invalid length 15, expected struct MergeStoryboardImagesPayload with 16 elements"},
        {R"([["a"],2,3,4,5,6,7,"#000",8,null,null,null,null,null,null,null,0])",
         "invalid length 17, expected fewer elements in array"},
        {"\"x\"", "invalid type: string \"x\", expected struct MergeStoryboardImagesPayload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(outcome<MergeStoryboardImagesPayload>(c.json.c_str()), c.outcome);
    }
    auto read = json::from_value<MergeStoryboardImagesPayload>(
                    json::parse("{" + required + R"(,"showFrameIndex":false,"notePlacement":"","frameNotes":["","b"]})")
                        .value())
                    .value();
    // An optional field keeps three states apart: false or an empty string is a value that was
    // given, while an absent field stays nullopt.
    EXPECT_EQ(read.show_frame_index, false);
    EXPECT_EQ(read.show_frame_note, std::nullopt);
    EXPECT_EQ(read.note_placement, "");
    EXPECT_EQ(read.frame_notes, (std::vector<std::string>{"", "b"}));
    EXPECT_EQ(read.max_dimension, 8u);
}

TEST(StoryboardPayloads, CropRecord) {
    struct Case {
        const char* json;
        const char* outcome;
    };
    // Only the source is mandatory, and null equals absence for the optional fields but is an
    // error for the source. Whole numbers are accepted where a fraction is allowed, yet a number
    // in quotes is not. The array form again wants every position filled, six in all.
    const Case cases[] = {
        {R"({"source":"s"})", "ok"},
        {R"({"source":"s","cropX":10,"cropY":10.75,"aspectRatio":null})", "ok"},
        {R"({"source":"s","cropX":"10"})", "invalid type: string \"10\", expected f64"},
        {R"({"source":null})", "invalid type: null, expected a string"},
        {R"({"aspectRatio":"1:1"})", "missing field `source`"},
        {"[]", "invalid length 0, expected struct CropImageSourcePayload with 6 elements"},
        {R"(["s",null,null,null,null,null])", "ok"},
        {"null", "invalid type: null, expected struct CropImageSourcePayload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(outcome<CropImageSourcePayload>(c.json), c.outcome);
    }
    auto read =
        json::from_value<CropImageSourcePayload>(json::parse(R"({"source":"s","cropX":10,"cropY":10.75})").value())
            .value();
    // The integer 10 in the text arrives as a floating point value.
    EXPECT_EQ(read.crop_x, 10.0);
    EXPECT_EQ(read.crop_y, 10.75);
    EXPECT_EQ(read.crop_width, std::nullopt);
}

// Each text is read twice: once from an already parsed value and once straight from the text. The
// two agree on what is valid except for repeated keys, which the parsed value no longer shows and
// only the text reader can refuse.
TEST(StoryboardPayloads, MetadataRecordInBothForms) {
    struct Case {
        const char* json;
        const char* from_value;
        const char* from_text;
    };
    // The text reader adds the position where it noticed the problem, with columns counted from 1.
    // A missing field is noticed at the closing brace, the 27th character; a duplicate at the end
    // of the second key, column 24; and a bad number at its last digit, column 14. The first row
    // also covers the largest u32, 4294967295.
    const Case cases[] = {
        {R"({"gridRows":4294967295,"gridCols":0,"frameNotes":[]})", "ok", "ok"},
        {R"([1,2,["a"]])", "ok", "ok"},
        {R"({"gridRows":1,"gridCols":2})", "missing field `frameNotes`",
         "missing field `frameNotes` at line 1 column 27"},
        {R"({"gridRows":1,"gridRows":1,"gridCols":2,"frameNotes":[]})", "ok",
         "duplicate field `gridRows` at line 1 column 24"},
        {R"({"gridRows":-1,"gridCols":2,"frameNotes":[]})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"([1,2])", "invalid length 2, expected struct StoryboardImageMetadata with 3 elements",
         "invalid length 2, expected struct StoryboardImageMetadata with 3 elements at line 1 column 5"},
        {"null", "invalid type: null, expected struct StoryboardImageMetadata",
         "invalid type: null, expected struct StoryboardImageMetadata at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(outcome<StoryboardImageMetadata>(c.json), c.from_value);
        // Takes the raw text with no parse step before it, so the positions refer to the text
        // exactly as written in the table.
        auto text = json::from_text<StoryboardImageMetadata>(c.json);
        EXPECT_EQ(text ? "ok" : text.error(), c.from_text);
    }
}
