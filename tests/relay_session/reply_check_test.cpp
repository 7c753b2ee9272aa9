// Which relay replies pass, and the error text of every other one.
#include <gtest/gtest.h>

#include "fakes/relay/fake_relay.h"
#include "relay/client_calls.h"
#include "relay/reply_check.h"

using namespace relay;
using Json = nlohmann::json;

namespace {

// Without a content type the header is left out altogether, so those cases also show how a body is
// read when no charset is named.
http::Response response(int status, std::string_view body, std::string content_type = "") {
    http::Response out;
    out.status = status;
    out.body.assign(body.begin(), body.end());
    if (!content_type.empty())
        out.headers.set("Content-Type", std::move(content_type));
    return out;
}

// Counts whole pieces and not bytes, so a character of several bytes can be repeated without being
// split.
std::string repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

}  // namespace

TEST(ReplyCheck, SuccessesPassUntouched) {
    // The two ends of the success range and 204 in between. An "error" member does not matter
    // here, because the status alone decides; 300 in the next test is the first status above the
    // range to fail.
    for (int status : {200, 204, 299}) {
        SCOPED_TRACE(status);
        auto checked = check_relay_response(response(status, R"({"error":"x"})", "application/json"));
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->status, status);
        EXPECT_EQ(checked->text(), R"({"error":"x"})");
    }
}

TEST(ReplyCheck, Table) {
    const std::string cjk600 = repeat("剧", 600);
    struct Case {
        const char* name;
        http::Response reply;
        std::string expected;
    };
    // An "error" text is taken from a JSON object and kept whole, even at 600 letters or when
    // empty. Otherwise the body itself is shown, up to 500 characters: 600 characters of three
    // bytes each shrink from 1800 bytes to 1500, so the limit counts characters. A trace id is
    // added only next to an "error" text, and only if it is a string that is not blank after
    // trimming. The charset is applied before the JSON is parsed, as the GBK object shows, and the
    // stray byte FF becomes U+FFFD.
    const Case cases[] = {
        {"300 fails", response(300, ""), "[300] (empty body)"},
        {"error text", response(401, R"({"error":"bad token"})"), "[401] bad token"},
        {"error text with trace id", response(429, R"({"error":"M","trace_id":"T"})"), "[429] M\n售后编号：T"},
        {"trace id trimmed", response(500, R"({"error":"busy","trace_id":"  T1 "})"), "[500] busy\n售后编号：T1"},
        {"blank trace id", response(500, R"({"error":"M","trace_id":"   "})"), "[500] M"},
        {"trace id a number", response(500, R"({"error":"M","trace_id":7})"), "[500] M"},
        {"error not a text", response(500, R"({"error":{"x":1},"trace_id":"T"})"),
         R"([500] {"error":{"x":1},"trace_id":"T"})"},
        {"empty error text", response(400, R"({"error":""})"), "[400] "},
        {"error text kept whole", response(400, R"({"error":")" + repeat("a", 600) + R"("})"),
         "[400] " + repeat("a", 600)},
        {"JSON but not an object", response(502, R"(["error"])"), R"([502] ["error"])"},
        {"plain text", response(502, "Bad Gateway\n"), "[502] Bad Gateway\n"},
        {"600 CJK characters", response(503, cjk600, "text/plain"), "[503] " + repeat("剧", 500)},
        {"empty body", response(404, ""), "[404] (empty body)"},
        {"charset GBK", response(502, "\xCD\xF8\xB9\xD8\xB4\xED\xCE\xF3", "text/plain; charset=GBK"), "[502] 网关错误"},
        {"charset quoted Latin-1", response(500, "caf\xE9", R"(text/plain; charset="ISO-8859-1")"), "[500] café"},
        {"charset GBK JSON", response(500, "{\"error\":\"\xCD\xF8\xB9\xD8\"}", "application/json; charset=gbk"),
         "[500] 网关"},
        {"invalid UTF-8 replaced",
         response(500,
                  "a\xFF"
                  "b"),
         "[500] a\xEF\xBF\xBD"
         "b"},
        {"unknown charset read as UTF-8", response(500, "é", "text/plain; charset=x-nothing"), "[500] é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check gets the reply as built above, with no connection involved; the test over the
        // wire covers the header and the reading of the body.
        auto checked = check_relay_response(c.reply);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.expected);
    }
}

TEST(FormatRelayError, TraceLineOnlyForANonBlankText) {
    EXPECT_EQ(format_relay_error(404, "not found", Json()), "[404] not found");
    EXPECT_EQ(format_relay_error(500, "busy", Json{{"trace_id", " T1 "}}), "[500] busy\n售后编号：T1");
    EXPECT_EQ(format_relay_error(500, "busy", Json{{"trace_id", "\t"}}), "[500] busy");
    EXPECT_EQ(format_relay_error(500, "busy", Json{{"trace_id", 7}}), "[500] busy");
    // An array that contains the word "trace_id" has no such member, so no trace line is added.
    EXPECT_EQ(format_relay_error(500, "busy", Json::array({"trace_id"})), "[500] busy");
}

// Through a real connection: the charset comes from the reply's header, a huge error body is read only
// as far as it is shown, and a body that breaks off counts as empty.
TEST(ReplyCheck, OverTheWire) {
    fakes::FakeRelay fake;
    auto context = new_relay_client_context(fake.base_url(), {});
    // Sending succeeds as soon as a reply arrives, whatever its status. The status is judged only
    // by the check that follows, so each path below can be compared by its final text.
    auto post = [&](std::string path) {
        auto sent = post_relay_json(context, path, Json::object(), "probe");
        EXPECT_TRUE(sent) << sent.error();
        return check_relay_response(std::move(*sent));
    };

    // These four bytes are not valid UTF-8, so the right text appears only if the charset reaches
    // the check through the reply's header.
    fake.server().on("POST", "/gbk", test_support::Reply::text(503, "\xCD\xF8\xB9\xD8", "text/plain; charset=GBK"));
    EXPECT_EQ(post("/gbk").error(), "[503] 网关");

    const std::string huge = repeat("错", 1 << 20);  // 3 MiB of text
    fake.server().on("POST", "/huge", test_support::Reply::text(500, huge));
    // 500 characters are 1500 bytes of the 3 MiB sent, and the cut falls between characters.
    EXPECT_EQ(post("/huge").error(), "[500] " + repeat("错", 500));

    fake.server().on("POST", "/cut", test_support::Reply::truncated(500, "partial", 100));
    // The seven bytes that did arrive are not shown.
    EXPECT_EQ(post("/cut").error(), "[500] (empty body)");

    // A success is never cut.
    const std::string big_json = R"({"text":")" + repeat("x", 3 << 20) + R"("})";
    // The body is 3145728 letters plus 11 bytes of JSON around them, slightly more than the huge
    // error above, so its full size shows that the reading limit applies to failures only.
    fake.server().on("POST", "/big", test_support::Reply::text(200, big_json, "application/json"));
    auto big = post("/big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), big_json.size());
    EXPECT_FALSE(big->body_cut);
}
