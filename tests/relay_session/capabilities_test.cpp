// Reading and writing the relay's protocol capabilities, and how long the cached copy counts.
#include <gtest/gtest.h>

#include "core/json/write.h"
#include "relay/capabilities.h"
#include "support/manual_clock.h"

using namespace relay;
using namespace std::chrono_literals;

TEST(ProtocolCapabilities, ReaderTable) {
    struct Case {
        const char* name;
        const char* text;
        ProtocolCapabilities expected;
    };
    // The array form fills the members by position: push, the two URLs, then heartbeat, challenge
    // cache and offline grace. Missing trailing elements keep their defaults, so four elements
    // leave the last two at 0. The largest timing is 2^64 - 1.
    const Case accepted[] = {
        {"empty object", "{}", {}},
        {"white space around", " \r\n\t{}\n ", {}},
        {"some members and an unknown one",
         R"({"push":true,"challenge_cache_seconds":30,"extra":[null]})",
         {.push = true, .challenge_cache_seconds = 30}},
        {"all members",
         R"({"push":false,"events_url":"e","ticket_url":"t","heartbeat_interval_seconds":1,"challenge_cache_seconds":2,"offline_grace_seconds":3})",
         {false, "e", "t", 1, 2, 3}},
        {"largest timing",
         R"({"offline_grace_seconds":18446744073709551615})",
         {.offline_grace_seconds = 18446744073709551615u}},
        {"short array", R"([true,"e","t",20])", {true, "e", "t", 20, 0, 0}},
        {"full array", R"([false,"","",1,2,3])", {false, "", "", 1, 2, 3}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        auto read = read_protocol_capabilities(c.text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }

    // A null is not the same as an absent member. Timings must be written as plain integers, so
    // 1e2 is refused although it equals 100, and one more than 2^64 - 1 is refused, not wrapped. A
    // seventh array element or text after the value also fails.
    const char* refused[] = {
        R"({"push":null})",
        R"({"heartbeat_interval_seconds":-1})",
        R"({"challenge_cache_seconds":1.5})",
        R"({"challenge_cache_seconds":1e2})",
        R"({"offline_grace_seconds":18446744073709551616})",
        R"({"events_url":5})",
        R"({"push":true,"push":false})",
        R"([true,"","",1,2,3,4])",
        R"({} x)",
        R"("push")",
        "null",
        "",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_protocol_capabilities(text));
    }
    // The column is where the second key ends: its opening quote is character 14 and its closing
    // quote character 19.
    EXPECT_EQ(read_protocol_capabilities(R"({"push":true,"push":false})").error(),
              "duplicate field `push` at line 1 column 19");
    EXPECT_EQ(read_protocol_capabilities("7").error(),
              "invalid type: integer `7`, expected struct ProtocolCapabilities at line 1 column 1");
}

// Members the relay left out are written with their defaults, so a reader can't tell an absent
// member from one sent as 0 or empty.
TEST(ProtocolCapabilities, WriterShowsAllSixKeysInByteOrder) {
    auto read = read_protocol_capabilities(R"({"push":true})");
    ASSERT_TRUE(read);
    EXPECT_EQ(json::to_compact(serialize_protocol_capabilities(*read)),
              R"({"challenge_cache_seconds":0,"events_url":"","heartbeat_interval_seconds":0,)"
              R"("offline_grace_seconds":0,"push":true,"ticket_url":""})");
}

TEST(ProtocolCapabilities, CacheIsFreshForLessThan600Seconds) {
    test_support::ManualClock clock;
    // The cache belongs to the process and not to an object, so it is cleared here and again at
    // the end to keep tests from affecting each other.
    clear_protocol_capabilities_cache();
    EXPECT_EQ(fresh_protocol_capabilities(clock), std::nullopt);
    EXPECT_EQ(cached_challenge_cache_seconds(clock), std::nullopt);

    store_protocol_capabilities({.challenge_cache_seconds = 45}, clock);
    // The steps add up to 599 s, then 599.999 s, then exactly 600 s. The entry still counts at the
    // second and no longer at the third, so the limit itself is already stale.
    clock.advance(599s);
    EXPECT_EQ(cached_challenge_cache_seconds(clock), 45u);
    clock.advance(999ms);
    EXPECT_TRUE(fresh_protocol_capabilities(clock));
    clock.advance(1ms);
    EXPECT_EQ(fresh_protocol_capabilities(clock), std::nullopt);
    EXPECT_EQ(cached_challenge_cache_seconds(clock), std::nullopt);

    // A new fetch replaces the stale entry; a value of 0 counts as none.
    store_protocol_capabilities({.push = true}, clock);
    EXPECT_TRUE(fresh_protocol_capabilities(clock)->push);
    // The entry is fresh, yet this lookup gives nothing, so callers must not take an empty answer
    // to mean that the cache is stale.
    EXPECT_EQ(cached_challenge_cache_seconds(clock), std::nullopt);
    clear_protocol_capabilities_cache();
}
