#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "core/log.h"

using logging::Event;
using logging::Field;
using logging::Level;

namespace {

// The line without its timestamp, which is checked on its own.
std::string after_timestamp(const std::string& line, bool colour) {
    size_t skip = (colour ? std::string("\x1b[2m").size() + 27 + std::string("\x1b[0m").size() : 27) + 1;
    return line.substr(skip);
}

}  // namespace

TEST(LogLine, Table) {
    struct Case {
        const char* name;
        Event event;
        bool colour;
        std::string expected;
    };
    Event info{Level::Info, "app_lib", "event", {}, {{"message", "message text"}}};
    Event warn_fields{
        Level::Warn, "app_lib::relay", "event", {}, {{"message", "hi"}, {"count", "3"}, {"r#type", "\"x\""}}};
    Event hidden{Level::Debug, "lib", "event", {}, {{"message", "m"}, {"log.target", "\"t\""}, {"log.line", "3"}}};
    Event spans{Level::Error, "app_lib", "event", {{"outer", {}}, {"inner", {{"id", "7"}}}}, {{"message", "boom"}}};
    Event trace{Level::Trace, "t", "event", {}, {{"message", "x"}}};
    const Case cases[] = {
        {"info plain", info, false, " INFO app_lib: message text\n"},
        {"warn with fields", warn_fields, false, " WARN app_lib::relay: hi count=3 type=\"x\"\n"},
        {"forwarded metadata hidden", hidden, false, "DEBUG lib: m\n"},
        {"spans", spans, false, "ERROR outer:inner{id=7}: app_lib: boom\n"},
        {"trace", trace, false, "TRACE t: x\n"},
        {"info colour", info, true, "\x1b[32m INFO\x1b[0m \x1b[2mapp_lib\x1b[0m\x1b[2m:\x1b[0m message text\n"},
        {"fields colour", warn_fields, true,
         "\x1b[33m WARN\x1b[0m \x1b[2mapp_lib::relay\x1b[0m\x1b[2m:\x1b[0m hi \x1b[3mcount\x1b[0m\x1b[2m=\x1b[0m3 "
         "\x1b[3mtype\x1b[0m\x1b[2m=\x1b[0m\"x\"\n"},
        {"spans colour", spans, true,
         "\x1b[31mERROR\x1b[0m \x1b[1mouter\x1b[0m\x1b[2m:\x1b[0m\x1b[1minner\x1b[0m\x1b[1m{\x1b[0m\x1b[3mid\x1b[0m"
         "\x1b[2m=\x1b[0m7\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m \x1b[2mapp_lib\x1b[0m\x1b[2m:\x1b[0m boom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = logging::format_line(c.event, c.colour);
        EXPECT_EQ(after_timestamp(line, c.colour), c.expected);
        if (c.colour) {
            EXPECT_TRUE(line.starts_with("\x1b[2m"));
        } else {
            EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )")));
        }
    }
}

TEST(LogLine, TimestampForm) {
    using namespace std::chrono;
    auto at = [](int y, unsigned m, unsigned d, int h, int min, int s, int us) {
        return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} + microseconds{us};
    };
    EXPECT_EQ(logging::format_timestamp(at(2025, 3, 4, 5, 6, 7, 123456)), "2025-03-04T05:06:07.123456Z");
    EXPECT_EQ(logging::format_timestamp(at(1999, 12, 31, 23, 59, 59, 1)), "1999-12-31T23:59:59.000001Z");
}

TEST(LogLine, DebugQuoteEscapes) {
    EXPECT_EQ(logging::debug_quote("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    EXPECT_EQ(logging::debug_quote("中"), "\"中\"");
}
