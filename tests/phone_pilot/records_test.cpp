/*
 * Pins how JSON bodies and the stream's query text become records, and how reply records become
 * JSON text. Reading returns either a record or an error text, so each test looks at the result
 * before using the value. Error wording and key order are compared literally.
 */
#include <gtest/gtest.h>

#include "phone_pilot/mod/records.h"

using namespace phone_pilot;

TEST(PilotRecords, FrameInFromBodyText) {
    auto empty = json::from_text<FrameIn>("{}");
    ASSERT_TRUE(empty) << empty.error();
    // These are optionals, so the test is for presence, not value: a yaw of 0 would count as
    // given.
    EXPECT_FALSE(empty->yaw || empty->client_time || empty->session_id || empty->position);

    auto nulls = json::from_text<FrameIn>(R"({"yaw":null,"clientTime":null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->yaw || nulls->client_time);

    auto extra = json::from_text<FrameIn>(R"({"yaw":10,"zoom":3})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->yaw, 10.0);

    // An array fills the fields by position: the third element is the pitch, the sixth the client
    // time. It must hold all 7, as the short array below shows.
    auto array = json::from_text<FrameIn>(R"(["s1", 1, 2.5, 3, [1,2,3], 1000, "normal"])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->session_id, "s1");
    EXPECT_EQ(array->pitch, 2.5);
    EXPECT_EQ(array->position, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(array->client_time, 1000.0);
    EXPECT_EQ(array->tracking_state, "normal");
}

TEST(PilotRecords, UnreadableBodies) {
    struct Case {
        const char* name;
        std::string body;
        std::string fragment;
    };
    // Only a fragment of each error is compared, because the text goes on, for instance with the
    // line.
    const Case cases[] = {
        {"yaw as text", R"({"yaw":"10"})", "invalid type: string \"10\", expected f64"},
        {"yaw twice", R"({"yaw":1,"yaw":2})", "duplicate field `yaw`"},
        {"not a record", "5", "expected struct FrameIn at line"},
        {"short array", "[\"s\", 1]", "invalid length 2, expected struct FrameIn with 7 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::from_text<FrameIn>(c.body);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().find(c.fragment), std::string::npos) << read.error();
    }
    auto action = json::from_text<RecordingActionIn>("[]");
    ASSERT_FALSE(action);
    EXPECT_NE(action.error().find("expected struct RecordingActionIn with 1 element at"), std::string::npos)
        << action.error();
}

TEST(PilotRecords, StreamQuery) {
    struct Case {
        const char* name;
        std::string query;
        std::optional<std::string> token;
    };
    // A missing token and a token without a value stay distinct: nullopt against "". Names are
    // decoded before they are matched, so tok%65n is token. In values %2B gives a plus sign, while
    // a bare + gives a space.
    const Case cases[] = {
        {"absent", "t=5", std::nullopt},    {"empty query", "", std::nullopt},
        {"plain", "token=abc&t=17", "abc"}, {"percent and plus", "t=1&token=a%2Bb+c%20d", "a+b c d"},
        {"encoded name", "tok%65n=x", "x"}, {"no value", "token", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_stream_query(c.query);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->token, c.token);
    }
    // A repeated token is refused even when both values agree.
    auto twice = read_stream_query("token=A&token=A");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `token`");
}

TEST(PilotRecords, ReplyBytes) {
    EXPECT_EQ(to_json_text(PhonePilotStatus{}), R"({"running":false,"url":null,"urls":[],"qrSvg":null,"port":null})");
    EXPECT_EQ(to_json_text(PhonePilotStartReply{"https://a/", {"https://a/"}, "<svg/>", 1421}),
              R"({"url":"https://a/","urls":["https://a/"],"qrSvg":"<svg/>","port":1421})");
}
