/*
 * Runs one table of time texts through the parser and compares the Unix seconds, or the absence of
 * a value for a text that must be refused.
 */
#include "core/rfc3339.h"

#include <gtest/gtest.h>

TEST(Rfc3339, Table) {
    struct Case {
        const char* name;
        const char* text;
        // Optional because no number could stand for a refusal: 0 and -1 are both valid times
        // here.
        std::optional<std::int64_t> expected;
    };
    // An offset is subtracted to reach UTC: 23:21:02+08:00 is 15:21:02Z, and 10:21:02-05:00 is the
    // same moment. Second 60 counts on into the next minute, so 2016-12-31T23:59:60Z equals the
    // first second of 2017. Half a second before the epoch gives -1, because the fraction is
    // dropped from the text's 23:59:59; cutting -0.5 toward zero would give 0.
    const Case cases[] = {
        {"epoch", "1970-01-01T00:00:00Z", 0},
        {"utc", "2026-12-14T15:21:02Z", 1797261662},
        {"lower-case separators", "2026-12-14t15:21:02z", 1797261662},
        {"space separator", "2026-12-14 15:21:02Z", 1797261662},
        {"positive offset", "2026-12-14T23:21:02+08:00", 1797261662},
        {"negative offset", "2026-12-14T10:21:02-05:00", 1797261662},
        {"fraction dropped", "2026-12-14T15:21:02.999999Z", 1797261662},
        {"before the epoch", "1969-12-31T23:59:59Z", -1},
        {"fraction before the epoch rounds toward the past", "1969-12-31T23:59:59.5Z", -1},
        {"leap day", "2024-02-29T00:00:00Z", 1709164800},
        {"leap second", "2016-12-31T23:59:60Z", 1483228800},
        {"year 2000 is a leap year", "2000-02-29T00:00:00Z", 951782400},
        {"no offset", "2026-12-14T15:21:02", std::nullopt},
        {"date only", "2026-12-14", std::nullopt},
        {"1900 is not a leap year", "1900-02-29T00:00:00Z", std::nullopt},
        {"day 31 of a 30-day month", "2026-04-31T00:00:00Z", std::nullopt},
        {"month 13", "2026-13-01T00:00:00Z", std::nullopt},
        {"hour 24", "2026-12-14T24:00:00Z", std::nullopt},
        {"second 61", "2026-12-14T15:21:61Z", std::nullopt},
        {"empty fraction", "2026-12-14T15:21:02.Z", std::nullopt},
        {"offset without colon", "2026-12-14T15:21:02+0800", std::nullopt},
        {"offset hour 24", "2026-12-14T15:21:02+24:00", std::nullopt},
        {"trailing text", "2026-12-14T15:21:02Z ", std::nullopt},
        {"leading blank", " 2026-12-14T15:21:02Z", std::nullopt},
        {"short year", "226-12-14T15:21:02Z", std::nullopt},
        {"unix seconds", "1797261662", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::parse_rfc3339_unix_secs(c.text), c.expected);
    }
}
