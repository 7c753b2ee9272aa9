// Long texts a page sends in parts ahead of the call that takes them: each page's own share of the room,
// texts bound to the command they were sent for, and idle texts dropped by the store's timer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "framework/invoke_parts.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime (GCC installs no header for it): returns freed blocks to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

using fw::InvokeParts;
using fw::Json;

constexpr std::string_view kBusy = "too many files are being sent at once: send this one again later";

fw::Payload argument(Json value) {
    fw::Payload payload;
    payload.value = std::move(value);
    return payload;
}

// The process's resident memory, from /proc.
std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST(InvokeParts, EachPageHasItsOwnShareAndTheirNumberIsBounded) {
    InvokeParts parts({.file_bytes = 3000, .bytes_per_page = 8000, .texts_per_page = 3, .pages = 2});
    // A page's bytes: two whole texts fill its share.
    ASSERT_TRUE(parts.append("a", "upload", "one", 0, 4000, "x"));
    ASSERT_TRUE(parts.append("a", "upload", "two", 0, 4000, "x"));
    EXPECT_EQ(parts.append("a", "upload", "three", 0, 1, "x").error(), kBusy);
    // Another page is not refused for it, to its own share's end.
    ASSERT_TRUE(parts.append("b", "upload", "one", 0, 1, "x"));
    ASSERT_TRUE(parts.append("b", "upload", "two", 0, 1, "x"));
    ASSERT_TRUE(parts.append("b", "upload", "three", 0, 1, "x"));
    EXPECT_EQ(parts.append("b", "upload", "four", 0, 1, "x").error(), kBusy) << "a page's number of texts";
    EXPECT_EQ(parts.append("c", "upload", "one", 0, 1, "x").error(), kBusy) << "the pages holding texts at once";
    EXPECT_EQ(parts.append("c", "upload", "one", 0, 4001, "x").error(),
              "the file is too large to send: at most 0 MiB a file");

    // A text taken gives its room back to its page, and a page with none left gives its place to another.
    auto payload = argument(Json::object());
    ASSERT_TRUE(parts.fill("b", "upload", Json{{"data", "one"}}, payload));
    ASSERT_TRUE(parts.append("b", "upload", "four", 0, 1, "x"));
    auto rest = argument(Json::object());
    ASSERT_TRUE(parts.fill("b", "upload", Json{{"two", "two"}, {"three", "three"}, {"four", "four"}}, rest));
    EXPECT_TRUE(parts.append("c", "upload", "one", 0, 1, "x"));
}

TEST(InvokeParts, ATextGoesOnlyWholeInOrderToItsPageAndCommand) {
    InvokeParts parts({.file_bytes = 3000, .bytes_per_page = 8000});
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 6, "abc"));
    ASSERT_TRUE(parts.append("a", "upload", "t", 3, 6, "def"));
    auto payload = argument(Json{{"name", "n"}});
    ASSERT_TRUE(parts.fill("a", "upload", Json{{"data", "t"}}, payload));
    EXPECT_EQ(*payload.json(), (Json{{"name", "n"}, {"data", "abcdef"}}));

    // Another page cannot take it; its own page, for another command, takes it out but is refused it.
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 3, "abc"));
    auto taken = argument(Json::object());
    const std::string not_sent = "invalid parts: the text of data was not sent";
    EXPECT_EQ(parts.fill("b", "upload", Json{{"data", "t"}}, taken).error(), not_sent);
    EXPECT_EQ(parts.fill("a", "delete", Json{{"data", "t"}}, taken).error(),
              "invalid parts: the text of data was sent for another command");
    EXPECT_EQ(*taken.json(), Json::object());
    EXPECT_EQ(parts.fill("a", "upload", Json{{"data", "t"}}, taken).error(), not_sent);

    // A piece out of order, past the end, or for another command ends its text.
    const std::string out_of_order = "invalid part: a piece of t came out of order or past its end";
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 4, "ab"));
    EXPECT_EQ(parts.append("a", "upload", "t", 3, 4, "c").error(), out_of_order);
    EXPECT_EQ(parts.append("a", "upload", "t", 2, 4, "c").error(), "invalid part: no text t is being sent");
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 4, "ab"));
    EXPECT_EQ(parts.append("a", "upload", "t", 2, 4, "cde").error(), out_of_order);
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 4, "ab"));
    EXPECT_EQ(parts.append("a", "delete", "t", 2, 4, "cd").error(), out_of_order);
    ASSERT_TRUE(parts.append("a", "upload", "t", 0, 4, "ab"));
    auto cut = argument(Json::object());
    EXPECT_EQ(parts.fill("a", "upload", Json{{"data", "t"}}, cut).error(),
              "invalid parts: the text of data is cut short");
    EXPECT_EQ(parts.bytes_held(), 0u);
}

// A page that stops sending leaves its text to the timer: its memory goes back within the idle limit with no
// further part, and its room with it.
TEST(InvokeParts, AnAbandonedTextsMemoryIsReturnedWithoutAnotherPart) {
    constexpr std::uint64_t kText = 128u << 20;
    InvokeParts parts({.file_bytes = kText / 4 * 3, .bytes_per_page = kText, .idle = std::chrono::milliseconds(300)});
    const std::uint64_t before = resident_bytes();
    const std::string piece(1u << 20, 'A');
    for (std::uint64_t at = 0; at < kText; at += piece.size())
        ASSERT_TRUE(parts.append("a", "upload", "t", at, kText, piece));
    ASSERT_EQ(parts.bytes_held(), kText);
    EXPECT_GT(resident_bytes(), before + kText / 2);

    // The timer drops the text at the idle limit and frees it just after; the bound only ends a hang.
    auto returned = [&] {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer holds freed blocks back to catch late uses; a release build returns them at once.
        __sanitizer_purge_allocator();
#endif
        // The text is gone first: memory other tests of this process give back meanwhile is not the text's.
        return parts.bytes_held() == 0 && resident_bytes() < before + kText / 4;
    };
    for (int i = 0; i < 3000 && !returned(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(resident_bytes(), before + kText / 4);
    EXPECT_EQ(parts.bytes_held(), 0u);
    EXPECT_TRUE(parts.append("a", "upload", "u", 0, kText, "A")) << "the room came back";
}

}  // namespace
