// Invoke arguments that come as a request body: raw bytes, JSON, and JSON whose byte members follow it
// as bytes.
#include <gtest/gtest.h>

#include "framework/invoke_body.h"

namespace {

using fw::invoke_payload_from_body;
using fw::Json;

// The head and the bytes are joined by a single newline, the mark that ends the JSON part. The
// bytes are appended by their length, so a NUL or a further newline among them stays in the body.
std::string with_bytes(std::string_view head, std::string_view bytes) {
    return std::string(head) + "\n" + std::string(bytes);
}

TEST(InvokeBody, RawAndJsonBodies) {
    // The length 3 is given because the literal starts with a NUL, which would otherwise end the
    // string at once.
    auto raw = invoke_payload_from_body(std::string("\x00\x01{", 3), "application/octet-stream").value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw.value), (std::vector<std::uint8_t>{0, 1, '{'}));
    EXPECT_EQ(*invoke_payload_from_body(R"({"a":1})", "application/json")->json(), (Json{{"a", 1}}));
    EXPECT_EQ(*invoke_payload_from_body("", "application/json")->json(), Json::object());
    EXPECT_EQ(*invoke_payload_from_body("null", "")->json(), Json::object());
    // Comparing rfind from position 0 with 0 tests for a prefix, so the wording after it is left
    // free.
    EXPECT_EQ(invoke_payload_from_body("{", "application/json").error().rfind("invalid invoke body: ", 0), 0u);
}

TEST(InvokeBody, ByteMembersFollowTheirJson) {
    // The lengths cut the five bytes in order: 3 give ff 00 0a, 0 gives an empty member, and 2
    // give "ok". The newline inside the first member shows that only the newline after the JSON
    // divides the body.
    auto payload = invoke_payload_from_body(
        with_bytes(R"({"args":{"extension":"png"},"bytes":[["bytes",3],["mask",0],["tail",2]]})",
                   std::string("\xff\x00\n", 3) + "ok"),
        fw::kJsonWithBytesType);
    ASSERT_TRUE(payload) << payload.error();
    const Json& args = *payload->json();
    EXPECT_EQ(args["extension"], "png");
    EXPECT_EQ(args["bytes"].get_binary(), (std::vector<std::uint8_t>{0xff, 0, '\n'}));
    EXPECT_TRUE(args["mask"].get_binary().empty());
    EXPECT_EQ(args["tail"].get_binary(), (std::vector<std::uint8_t>{'o', 'k'}));
}

TEST(InvokeBody, MalformedBodiesWithBytesAreRefused) {
    // The first body has no newline, so its JSON part never ends. The lengths in the last two
    // bodies miss by one each way: 4 bytes named with 3 sent, then 1 named with 2 sent.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"args":{},"bytes":[]})", "invalid invoke body: no end to its JSON part"},
        {with_bytes(R"({"args":[],"bytes":[]})", ""),
         R"(invalid invoke body: expected {"args": {...}, "bytes": [...]})"},
        {with_bytes(R"({"args":{},"bytes":[["a",-1]]})", ""),
         "invalid invoke body: a byte member is not [name, length]"},
        {with_bytes(R"({"args":{"a":1},"bytes":[["a",1]]})", "x"), "invalid invoke body: the member a is given twice"},
        {with_bytes(R"({"args":{},"bytes":[["a",4]]})", "xyz"), "invalid invoke body: the bytes of a are cut short"},
        {with_bytes(R"({"args":{},"bytes":[["a",1]]})", "xy"),
         "invalid invoke body: bytes left over after the named members"},
    };
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(body);
        auto payload = invoke_payload_from_body(body, fw::kJsonWithBytesType);
        ASSERT_FALSE(payload);
        EXPECT_EQ(payload.error(), error);
    }
}

}  // namespace
