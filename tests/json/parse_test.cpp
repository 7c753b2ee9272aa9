// The strict text parser: what it accepts, how it names and places faults, and the JSONTestSuite.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/json/parse.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

// Feeds texts to json::parse and checks either the value or the exact error, including its line
// and column. The outcome helper reduces a result to "ok" or the error text, so that tables and
// loops can compare whole messages. The tests go from single faults through numbers and strings to
// nesting depth, and end with a folder of sample files that is judged by file name alone.
std::string outcome(std::string_view text) {
    auto value = json::parse(text);
    return value ? "ok" : value.error();
}

TEST(Parse, FaultsAndTheirPlaces) {
    struct Case {
        // This is a std::string and not a plain pointer because the last row contains a zero byte,
        // which would otherwise end the text early.
        std::string input;
        std::string expected;
    };
    // Columns count bytes from 1 and start again after a newline; at the end of input the column
    // is that of the last byte, so an empty text gives 0. Bad UTF-8 is reported at the closing
    // quote, not at the bad byte: a lone FF sits in column 2 but is reported in column 3. A faulty
    // escape is reported where it is noticed, so a low surrogate on its own is placed at its last
    // hex digit, column 7.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" ", "EOF while parsing a value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:1}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"NaN", "expected value at line 1 column 1"},
        {"[Infinity]", "expected value at line 1 column 2"},
        {"// note\n1", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"[\f]", "expected value at line 1 column 2"},
        {std::string("[1]\0", 4), "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome(c.input), c.expected);
    }
}

TEST(Parse, Numbers) {
    // Calling value() on a refused text throws, so a number that does not parse fails the test
    // instead of giving a default.
    auto number = [](std::string_view text) { return json::parse(text).value(); };
    EXPECT_TRUE(number("18446744073709551615").is_number_unsigned());
    EXPECT_EQ(number("18446744073709551615").get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE(number("-9223372036854775808").is_number_integer());
    EXPECT_EQ(number("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
    // One past either integer limit is no error: the number becomes a double and may lose its last
    // digits.
    EXPECT_TRUE(number("18446744073709551616").is_number_float());
    EXPECT_TRUE(number("-9223372036854775809").is_number_float());
    EXPECT_TRUE(number("1.0").is_number_float());
    EXPECT_EQ(number("1E2").get<double>(), 100.0);
    EXPECT_EQ(number("0.1").get<double>(), 0.1);
    // "-0" is a double, so it never fills an integer.
    json::Value negative_zero = number("-0");
    ASSERT_TRUE(negative_zero.is_number_float());
    // Minus zero compares equal to zero, so only the sign bit shows that the sign was kept.
    EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
    // A number too small for a double becomes zero, even with a huge negative exponent, whereas
    // one too large, such as 1e400, is refused.
    EXPECT_EQ(number("123e-10000000").get<double>(), 0.0);
    EXPECT_EQ(number("1e-400").get<double>(), 0.0);
}

TEST(Parse, ValuesAndDuplicateKeys) {
    auto value = json::parse(R"( {"b":[true,false,null],"a":"x\u00e9\ud83d\ude00\/","a":"last"} )");
    ASSERT_TRUE(value) << value.error();
    // The key appears twice and the later value wins without an error.
    EXPECT_EQ((*value)["a"], "last");
    EXPECT_EQ((*value)["b"], json::Value::parse("[true,false,null]"));
    // The two surrogate escapes join into one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
    // written as the four bytes F0 9F 98 80. An escaped slash becomes a plain one.
    EXPECT_EQ(json::parse(R"("x\u00e9\ud83d\ude00\/\b\f\n\r\t")").value(), "x\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t");
}

// Long plain runs are skipped a word at a time: what ends or breaks a run is found at every place in a word.
TEST(Parse, StringStopsAtEveryPlaceOfALongRun) {
    // Twenty start places cover more than two eight-byte words, so the special byte falls on each
    // offset within a word at least twice.
    for (size_t at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        const std::string before(at, 'a');
        const std::string after(19 - at, 'b');
        EXPECT_EQ(json::parse("\"" + before + "\"").value(), before);
        EXPECT_EQ(json::parse("\"" + before + "\\n" + after + "\"").value(), before + "\n" + after);
        EXPECT_EQ(json::parse("\"" + before + "\xC3\xA9" + after + "\"").value(), before + "\xC3\xA9" + after);
        // The opening quote is column 1 and the run fills the next columns, so the control byte is
        // at the run's length + 2; with no run before it, that is column 2.
        EXPECT_EQ(outcome("\"" + before + "\x1f" + after + "\""),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                      std::to_string(at + 2));
        // C3 needs a continuation byte and gets a letter or the quote. The check waits for the
        // closing quote, so the column is the same for every place: at + (19 - at) + 3 = 22.
        EXPECT_EQ(outcome("\"" + before + "\xC3" + after + "\""),
                  "invalid unicode code point at line 1 column " + std::to_string(at + after.size() + 3));
        // There is no closing quote here, so the end of input is reported before the stray 80 is
        // looked at. Byte 7F is not a control character by JSON's rules and does not stop the run.
        EXPECT_EQ(outcome("\"" + before + "\x7f\x80" + after),
                  "EOF while parsing a string at line 1 column " + std::to_string(at + after.size() + 3));
    }
}

TEST(Parse, NestingLimit) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(outcome(nested(127)), "ok");
    EXPECT_EQ(outcome(nested(128)), "recursion limit exceeded at line 1 column 128");
    // The second brace stands where a key must be, so this text fails at column 2, long before
    // depth matters.
    EXPECT_EQ(outcome(std::string(100000, '{')), "key must be a string at line 1 column 2");
    // The limit has to stop the descent at the 128th bracket; following all 100,000 could exhaust
    // the call stack.
    EXPECT_EQ(outcome(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Every "y_" file parses, every "n_" file is refused, "i_" files may go either way but must not crash.
TEST(Parse, JsonTestSuite) {
    const std::filesystem::path folder = test_support::testdata_dir() / "jsontestsuite" / "test_parsing";
    // The suite is optional test data, so a missing folder skips this test instead of failing it.
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "JSONTestSuite not found at " << folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(name);
        ++files;
        // The parse runs for "i_" files too, although neither branch below checks their result;
        // returning at all is what is asked of them.
        auto result = json::parse(test_support::read_file(entry.path()));
        if (name.starts_with("y_")) {
            EXPECT_TRUE(result) << result.error();
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(result);
        }
    }
    // Without a minimum count, an empty or cut-down folder would pass with nothing checked.
    EXPECT_GT(files, 300);
}

}  // namespace
