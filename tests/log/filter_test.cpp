#include <gtest/gtest.h>

#include "core/log.h"

using logging::Level;

TEST(LogFilter, Table) {
    struct Case {
        const char* name;
        const char* variable;  // nullptr: absent
        Level level;
        const char* target;
        bool written;
    };
    const Case cases[] = {
        {"default debug of app_lib module", nullptr, Level::Debug, "app_lib::commands::image", true},
        {"default debug of a library", nullptr, Level::Debug, "hyper::client", false},
        {"default info of a library", nullptr, Level::Info, "hyper::client", true},
        {"default trace of app_lib", nullptr, Level::Trace, "app_lib", false},
        {"bad directive falls back", "info,app_lib=loud", Level::Debug, "app_lib::relay", true},
        {"bad directive falls back, library", "nonsense", Level::Debug, "other", false},
        {"empty writes nothing", "", Level::Error, "app_lib", false},
        {"empty keeps event-loop errors", "", Level::Error, "framework::event_loop", true},
        {"event loop below error", nullptr, Level::Warn, "framework::event_loop::runner", false},
        {"longest target wins", "warn,app_lib=trace,app_lib::relay=error", Level::Warn, "app_lib::relay::session",
         false},
        {"longest target wins, shorter", "warn,app_lib=trace,app_lib::relay=error", Level::Trace, "app_lib::commands",
         true},
        {"no directive applies", "app_lib=debug", Level::Error, "other", false},
        {"upper-case level", "DEBUG", Level::Debug, "x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = logging::filter_from_spec(c.variable);
        EXPECT_EQ(filter.enabled(c.level, c.target), c.written);
    }
}

TEST(LogFilter, InvalidUtf8FallsBack) {
    auto filter = logging::filter_from_spec("\xff\xfe");
    EXPECT_TRUE(filter.enabled(Level::Debug, "app_lib"));
}
