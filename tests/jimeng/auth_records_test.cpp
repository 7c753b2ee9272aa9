// The sign-in replies: keys in order, absent members left out, never null.
#include <gtest/gtest.h>

#include "jimeng/auth_records.h"

namespace {

using namespace jimeng;

TEST(AuthRecords, Goldens) {
    // The two flags are written even when nothing is set; the optional members are left out.
    EXPECT_EQ(serialize_jimeng_auth_status({}), R"({"installed":false,"loggedIn":false})");
    // The account's keys come out sorted: b, a goes in and a, b comes out.
    EXPECT_EQ(
        serialize_jimeng_auth_status({true, true, "2026-01-01T00:00:00Z", json::Value::parse(R"({"b":1,"a":"x"})")}),
        R"({"installed":true,"loggedIn":true,"expiresAt":"2026-01-01T00:00:00Z","account":{"a":"x","b":1}})");
    // A json::Value holding null is a present account and is written as null. Only an empty
    // optional drops the member.
    EXPECT_EQ(serialize_jimeng_auth_status({true, false, std::nullopt, json::Value(nullptr)}),
              R"({"installed":true,"loggedIn":false,"account":null})");
    // With no userCode, expiresAt follows the address directly.
    EXPECT_EQ(serialize_jimeng_auth_start({"dc", "https://v/x?c=1", std::nullopt, "later"}),
              R"({"deviceCode":"dc","verificationUrl":"https://v/x?c=1","expiresAt":"later"})");
    EXPECT_EQ(serialize_jimeng_auth_start({"dc", "u", "UC-1", std::nullopt}),
              R"({"deviceCode":"dc","verificationUrl":"u","userCode":"UC-1"})");
    EXPECT_EQ(serialize_jimeng_auth_wait_result({true, std::nullopt, std::nullopt}), R"({"loggedIn":true})");
    EXPECT_EQ(serialize_jimeng_auth_wait_result({false, std::nullopt, std::nullopt}), R"({"loggedIn":false})");
    // The account may be any JSON value, and an array, a text or a number passes through
    // unwrapped.
    for (const char* account : {R"([1,"a"])", R"("name")", "42"}) {
        EXPECT_EQ(serialize_jimeng_auth_wait_result({true, "e", json::Value::parse(account)}),
                  std::string(R"({"loggedIn":true,"expiresAt":"e","account":)") + account + "}");
    }
}

}  // namespace
