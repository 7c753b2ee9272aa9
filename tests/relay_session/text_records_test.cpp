// The text-generation and usage-log records: both reading forms with their refusals, and the key sets
// their writers produce; the text-chunk event's field order.
#include <gtest/gtest.h>

#include "commands/ai/text_records.h"
#include "core/json/write.h"

using Json = nlohmann::json;
using namespace commands::ai;

namespace {

// The written record as compact text, or "error: " and the reader's refusal.
std::string generate_text_round_trip(const Json& input) {
    // Holds either the record or the refusal text, so error() may be used only after the check has
    // failed.
    auto read = read_generate_text_request(input);
    if (!read)
        return "error: " + read.error();
    // Comparing written text instead of parsed JSON makes number formats visible, such as 1.0
    // against 1, and also shows whether an unset field is null or absent.
    return json::to_compact(serialize_generate_text_request_dto(*read));
}

// Works like the helper above, but for the log parameters, whose writer leaves unset fields out
// instead of writing null.
std::string usage_round_trip(const Json& input) {
    auto read = read_usage_query_params(input);
    if (!read)
        return "error: " + read.error();
    return json::to_compact(serialize_usage_query_params(*read));
}

}  // namespace

// Reads each input and writes it back, so one expected string checks both directions. Refused
// inputs are compared by their full text.
TEST(GenerateTextRequestDto, ReadAndWrite) {
    // Shared by two rows, since an absent optional, an explicit null and an unknown camelCase key
    // must all give the same record.
    const std::string nulls_after_prompt =
        R"({"extra_params":null,"max_tokens":null,"messages":null,"model":"m","prompt":"p",)"
        R"("system_prompt":null,"temperature":null,"top_p":null})";
    struct Case {
        const char* name;
        Json input;
        std::string expected;
    };
    // The array form takes its eight fields by position: the 2 at index 4 becomes temperature 2.0
    // and the 0 at index 5 becomes max_tokens. Whole numbers are accepted for temperature, but
    // 100.0 is refused for max_tokens despite having no fraction. The upper bound is inclusive:
    // 4294967295 passes and the next integer fails. When both required fields are missing, prompt
    // is named first. Seven elements and nine elements are refused with different texts.
    const Case cases[] = {
        {"prompt and model only", {{"prompt", "p"}, {"model", "m"}}, nulls_after_prompt},
        {"null optionals and camelCase keys",
         {{"prompt", "p"}, {"model", "m"}, {"max_tokens", nullptr}, {"systemPrompt", "s"}, {"topP", 1}},
         nulls_after_prompt},
        {"all fields",
         {{"prompt", "p"},
          {"model", "m"},
          {"system_prompt", ""},
          {"messages", {1, "two", nullptr, {{"role", "user"}}}},
          {"temperature", 1},
          {"max_tokens", 4294967295u},
          {"top_p", 0.5},
          {"extra_params", {{"seed", 7}, {"stop", {"x"}}}}},
         R"({"extra_params":{"seed":7,"stop":["x"]},"max_tokens":4294967295,"messages":[1,"two",null,{"role":"user"}],)"
         R"("model":"m","prompt":"p","system_prompt":"","temperature":1.0,"top_p":0.5})"},
        {"array form", Json::array({"p", "m", nullptr, nullptr, 2, 0, nullptr, nullptr}),
         R"({"extra_params":null,"max_tokens":0,"messages":null,"model":"m","prompt":"p",)"
         R"("system_prompt":null,"temperature":2.0,"top_p":null})"},
        {"both required missing", Json::object(), "error: missing field `prompt`"},
        {"model missing", {{"prompt", "p"}}, "error: missing field `model`"},
        {"prompt null", {{"prompt", nullptr}, {"model", "m"}}, "error: invalid type: null, expected a string"},
        {"max_tokens fraction",
         {{"prompt", "p"}, {"model", "m"}, {"max_tokens", 100.0}},
         "error: invalid type: floating point `100.0`, expected u32"},
        {"max_tokens too large",
         {{"prompt", "p"}, {"model", "m"}, {"max_tokens", 4294967296u}},
         "error: invalid value: integer `4294967296`, expected u32"},
        {"temperature text",
         {{"prompt", "p"}, {"model", "m"}, {"temperature", "1"}},
         "error: invalid type: string \"1\", expected f64"},
        {"messages object",
         {{"prompt", "p"}, {"model", "m"}, {"messages", Json::object()}},
         "error: invalid type: map, expected a sequence"},
        {"extra_params array",
         {{"prompt", "p"}, {"model", "m"}, {"extra_params", Json::array()}},
         "error: invalid type: sequence, expected a map"},
        {"short array", Json::array({"p", "m", nullptr, nullptr, nullptr, nullptr, nullptr}),
         "error: invalid length 7, expected struct GenerateTextRequestDto with 8 elements"},
        {"long array", Json::array({"p", "m", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1}),
         "error: invalid length 9, expected fewer elements in array"},
        {"not a record", "p", "error: invalid type: string \"p\", expected struct GenerateTextRequestDto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generate_text_round_trip(c.input), c.expected);
    }
}

// A missing field and a null field both disappear from the output, so {} stays {}. No field is
// required in the object form.
TEST(UsageQueryParams, ReadAndWriteOnlyPresentFields) {
    struct Case {
        const char* name;
        Json input;
        std::string expected;
    };
    // Presence is decided by null alone, so "" and 0 are written. Page numbers are unsigned and
    // refuse -1, while timestamps are signed and accept -5. 9223372036854775807 is the largest i64
    // and passes; one more is refused. In the array form position picks the field, so 5 at index 1
    // becomes page_size and 0 at index 7 becomes end_timestamp. The array must have all eight
    // elements, even though every one of them may be null.
    const Case cases[] = {
        {"empty", Json::object(), "{}"},
        {"page only", {{"p", 2}, {"status", nullptr}, {"pageSize", 3}}, R"({"p":2})"},
        {"all fields",
         {{"p", 1},
          {"page_size", 20},
          {"status", "ok"},
          {"channel", "c"},
          {"model_name", "m"},
          {"token_name", ""},
          {"start_timestamp", -5},
          {"end_timestamp", 9223372036854775807}},
         R"({"channel":"c","end_timestamp":9223372036854775807,"model_name":"m","p":1,"page_size":20,)"
         R"("start_timestamp":-5,"status":"ok","token_name":""})"},
        {"array form", Json::array({nullptr, 5, nullptr, nullptr, "m", nullptr, nullptr, 0}),
         R"({"end_timestamp":0,"model_name":"m","page_size":5})"},
        {"page_size fraction", {{"page_size", 1.5}}, "error: invalid type: floating point `1.5`, expected u32"},
        {"negative page", {{"p", -1}}, "error: invalid value: integer `-1`, expected u32"},
        {"timestamp beyond i64",
         {{"start_timestamp", 9223372036854775808u}},
         "error: invalid value: integer `9223372036854775808`, expected i64"},
        {"status number", {{"status", 1}}, "error: invalid type: integer `1`, expected a string"},
        {"short array", Json::array({1}), "error: invalid length 1, expected struct UsageQueryParams with 8 elements"},
        {"not a record", true, "error: invalid type: boolean `true`, expected struct UsageQueryParams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usage_round_trip(c.input), c.expected);
    }
}

// The order is fixed by comparing text, since sorted keys would put chunk first. The line break
// has to come out as a backslash and n, while the Chinese characters stay as plain UTF-8.
TEST(TextChunkEvent, WritesJobIdFirst) {
    EXPECT_EQ(text_chunk_event_json({"job-1", "你好\n"}), R"({"job_id":"job-1","chunk":"你好\n"})");
}
