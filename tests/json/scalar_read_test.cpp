// The scalar readers that command arguments go through.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/value_read.h"

namespace {

// Checks the readers that turn one parsed JSON value into a C++ scalar, text or byte list, along
// with the wording of their refusals. Input goes through parsed(), the reader under test and
// described(), which flattens any result into one string, so that a single table can compare
// readers of different types. A text that does not parse is recorded as a failure and yields a
// null value, which lets the remaining cases run. Further tests cover values built in code, text
// moved out of its value, optional arguments and the names of found values.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : json::Value();
}

// "ok" and the value read, or the error text.
template <class T>
std::string described(const Result<T>& result) {
    if (!result)
        return result.error();
    // The choice is made at compile time because std::to_string accepts neither strings nor
    // vectors. bool needs its own branch before the last one, where it would print as 1 or 0.
    if constexpr (std::is_same_v<T, std::string>) {
        return "ok " + *result;
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        std::string out = "ok";
        for (auto byte : *result)
            out += " " + std::to_string(byte);
        return out;
    } else if constexpr (std::is_same_v<T, bool>) {
        return *result ? "ok true" : "ok false";
    } else {
        // A double gets six decimals from std::to_string, so 12 read as f64 shows as `12.000000`.
        return "ok " + std::to_string(*result);
    }
}

TEST(ScalarRead, Table) {
    using Reader = std::function<std::string(const json::Value&)>;
    // Wraps a typed reader into one common signature. The result type differs from reader to
    // reader, and only the described text can share a table column.
    auto reader = [](auto read) -> Reader { return [read](const json::Value& v) { return described(read(v)); }; };
    const Reader u32 = reader(json::as_u32), u16 = reader(json::as_u16), i64 = reader(json::as_i64),
                 u64 = reader(json::as_u64), f64 = reader(json::as_f64), flag = reader(json::as_bool),
                 text = reader(json::as_string), bytes = reader(json::as_bytes);
    struct Case {
        // A reference to one of the readers above, which must therefore outlive the table.
        const Reader& read;
        const char* input;
        std::string expected;
    };
    // An integer outside the target's range is an `invalid value`, while another kind is an
    // `invalid type`. 4294967296 is one past the u32 limit and fails by range; `1e2` fails by kind
    // although it equals 100, because an exponent makes it floating point. Nothing is converted
    // between kinds: 1 is no boolean, and "3" is no number. Byte lists apply the same two checks
    // to each element, with u8 as the target.
    const Case cases[] = {
        {u32, "4294967295", "ok 4294967295"},
        {u32, "0", "ok 0"},
        {u32, "-1", "invalid value: integer `-1`, expected u32"},
        {u32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {u32, "2.5", "invalid type: floating point `2.5`, expected u32"},
        {u32, "1e2", "invalid type: floating point `100.0`, expected u32"},
        {u32, R"("3")", R"(invalid type: string "3", expected u32)"},
        {u32, "null", "invalid type: null, expected u32"},
        {u16, "65535", "ok 65535"},
        {u16, "65536", "invalid value: integer `65536`, expected u16"},
        {i64, "-9223372036854775808", "ok -9223372036854775808"},
        {i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {i64, "1.5", "invalid type: floating point `1.5`, expected i64"},
        {u64, "18446744073709551615", "ok 18446744073709551615"},
        {u64, "-1", "invalid value: integer `-1`, expected u64"},
        {u64, "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {f64, "12", "ok 12.000000"},
        {f64, "-7.25", "ok -7.250000"},
        {f64, R"("1")", R"(invalid type: string "1", expected f64)"},
        {flag, "true", "ok true"},
        {flag, "false", "ok false"},
        {flag, "1", "invalid type: integer `1`, expected a boolean"},
        {flag, "0", "invalid type: integer `0`, expected a boolean"},
        {flag, R"("true")", R"(invalid type: string "true", expected a boolean)"},
        {flag, "null", "invalid type: null, expected a boolean"},
        {text, R"("")", "ok "},
        {text, R"("a\"b\nc")", "ok a\"b\nc"},
        {text, "null", "invalid type: null, expected a string"},
        {text, "[1]", "invalid type: sequence, expected a string"},
        {text, "{}", "invalid type: map, expected a string"},
        {text, "-3", "invalid type: integer `-3`, expected a string"},
        {text, "false", "invalid type: boolean `false`, expected a string"},
        {bytes, "[]", "ok"},
        {bytes, "[0,1,255]", "ok 0 1 255"},
        {bytes, "[255,256]", "invalid value: integer `256`, expected u8"},
        {bytes, "[-1]", "invalid value: integer `-1`, expected u8"},
        {bytes, "[1.5]", "invalid type: floating point `1.5`, expected u8"},
        {bytes, R"("AQI=")", R"(invalid type: string "AQI=", expected a sequence)"},
        {bytes, "null", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.read(parsed(c.input)), c.expected);
    }
}

TEST(ScalarRead, ValuesBuiltInCode) {
    // Values that code builds keep their kinds: a signed positive integer is still an integer.
    EXPECT_EQ(json::as_u32(json::Value(5)).value(), 5u);
    EXPECT_EQ(json::as_u64(json::Value(-2)).error(), "invalid value: integer `-2`, expected u64");
    // A whole number held as a double stays floating point and is not narrowed to an integer.
    EXPECT_EQ(json::as_i64(json::Value(3.0)).error(), "invalid type: floating point `3.0`, expected i64");
    EXPECT_EQ(json::as_string(json::Value::binary({1})).error(), "invalid type: byte array, expected a string");
    // Bytes that arrived as bytes (a typed array of the page) are read as they are.
    EXPECT_EQ(json::as_bytes(json::Value::binary({0, 7, 255})).value(), (std::vector<std::uint8_t>{0, 7, 255}));
}

// A long text is taken over from the value rather than copied; any other kind is refused as as_string does.
TEST(ScalarRead, TakenText) {
    // The text must be long: a short one may be stored inside the string object itself, and its
    // address would then change even on a move.
    json::Value args = {{"base64", std::string(1u << 20, 'A')}, {"n", 5}};
    // Noted before the text is taken; finding the same address afterwards shows that the buffer
    // was handed over.
    const char* held = args["base64"].get_ref<const std::string&>().data();
    auto taken = json::take_string(args["base64"]);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), 1u << 20);
    EXPECT_EQ(taken->data(), held);
    // The emptied value remains a string in its place in the object, so the argument cannot be
    // taken a second time.
    EXPECT_EQ(args["base64"], "");
    EXPECT_EQ(json::take_string(args["n"]).error(), "invalid type: integer `5`, expected a string");
    // A refusal leaves the value as it was.
    EXPECT_EQ(args["n"], 5);
}

// Optional arguments (text?, u16?, JSON? ...) read null as absent and refuse every other wrong kind.
TEST(ScalarRead, OptionalArguments) {
    EXPECT_EQ(json::from_value<std::optional<std::string>>(parsed("null")).value(), std::nullopt);
    EXPECT_EQ(json::from_value<std::optional<std::string>>(parsed(R"("a")")).value(), "a");
    EXPECT_EQ(json::from_value<std::optional<std::string>>(parsed("5")).error(),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(json::from_value<std::optional<std::uint16_t>>(parsed("65536")).error(),
              "invalid value: integer `65536`, expected u16");
    // Null reads as absent here as well, not as an optional that holds a JSON null.
    EXPECT_EQ(json::from_value<std::optional<json::Value>>(parsed("null")).value(), std::nullopt);
    EXPECT_EQ(json::from_value<std::optional<json::Value>>(parsed("[1]")).value(), parsed("[1]"));
}

TEST(ScalarRead, FoundValueNames) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"2.5", "floating point `2.5`"},
        {"1e300", "floating point `1e300`"},
        {"-0.00001", "floating point `-0.00001`"},
        {"-0.000001", "floating point `-1e-6`"},
        {R"("abc")", R"(string "abc")"},
        {R"("q\"\\\n\t\u0001\u007f中")", "string \"q\\\"\\\\\\n\\t\\u{1}\\u{7f}中\""},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(json::unexpected_text(parsed(c.input)), c.expected);
    }
}

}  // namespace
