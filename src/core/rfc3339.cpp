/*
 * Parses a date-time strictly from left to right and turns it into Unix seconds. The helpers
 * digits and expect check the text at a position they share with the parser and move it only on
 * success; the first mismatch ends the parse with nothing. Fields are range-checked as they are
 * read, then the date becomes a day count from which, with the time and offset, the result is
 * summed.
 */
#include "core/rfc3339.h"

namespace core {
namespace {

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the table; the parser checks that first.
    // February has 29 days in 2024 and 2000, 28 in 1900.
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of a year; January and
    // February belong to the year before.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too: y = -1 gives era -1 and year_of_era 399, where plain
    // division would give era 0.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t year_of_era = y - era * 400;
    // Days since 1 March: for 1 April, (153 * 1 + 2) / 5 + 1 - 1 = 31.
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days. For 1970-01-01, era is 4 and day_of_era 135080: 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_unix_secs(std::string_view text) {
    std::size_t pos = 0;
    auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, '-'))
        return std::nullopt;
    auto month = digits(text, pos, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, pos, '-'))
        return std::nullopt;
    auto day = digits(text, pos, 2);
    if (!day || *day < 1 || *day > days_in_month(*year, *month))
        return std::nullopt;
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    auto hour = digits(text, pos, 2);
    if (!hour || *hour > 23 || !expect(text, pos, ':'))
        return std::nullopt;
    auto minute = digits(text, pos, 2);
    if (!minute || *minute > 59 || !expect(text, pos, ':'))
        return std::nullopt;
    auto second = digits(text, pos, 2);
    // A second of 60 is taken at any minute and counts as the first second of the next one.
    if (!second || *second > 60)
        return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == start)
            return std::nullopt;
    }
    if (pos >= text.size())
        return std::nullopt;
    std::int64_t offset_secs = 0;
    char sign = text[pos++];
    if (sign == '+' || sign == '-') {
        auto offset_hour = digits(text, pos, 2);
        if (!offset_hour || *offset_hour > 23 || !expect(text, pos, ':'))
            return std::nullopt;
        auto offset_minute = digits(text, pos, 2);
        if (!offset_minute || *offset_minute > 59)
            return std::nullopt;
        offset_secs = (*offset_hour * 60 + *offset_minute) * 60;
        if (sign == '-')
            offset_secs = -offset_secs;
    } else if (sign != 'Z' && sign != 'z') {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    std::int64_t days = days_from_civil(*year, *month, *day);
    // Local time ahead of UTC is later on the clock, so the offset is subtracted: 23:21:02+08:00
    // is 84062 - 28800 = 55262, which is 15:21:02Z.
    return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_secs;
}

}  // namespace core
