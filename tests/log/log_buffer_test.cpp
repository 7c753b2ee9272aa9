#include <gtest/gtest.h>

#include "commands/logs.h"

using commands::logs::LogBuffer;

TEST(LogBuffer, TrimsTheOldestBytes) {
    LogBuffer buffer(131072);
    buffer.write(std::string(100000, 'a'));
    std::string line(39999, 'b');
    line += '\n';
    buffer.write(line);
    auto text = buffer.contents_lossy();
    ASSERT_EQ(text.size(), 131072u);
    EXPECT_EQ(text.find('b'), 100000u - 8928u);
    EXPECT_TRUE(text.ends_with(line));
}

TEST(LogBuffer, LineOfTheWholeLimitOrLonger) {
    LogBuffer buffer(16);
    buffer.write("old");
    buffer.write("0123456789abcdef");
    EXPECT_EQ(buffer.contents_lossy(), "0123456789abcdef");
    buffer.write("XY0123456789abcdefZ");
    EXPECT_EQ(buffer.contents_lossy(), "123456789abcdefZ");
    EXPECT_EQ(buffer.size(), 16u);
}

TEST(LogBuffer, CutCharacterAtTheFrontBecomesReplacement) {
    LogBuffer buffer(8);
    buffer.write("ab");
    buffer.write("中文xyz");  // 9 bytes: only its newest 8 stay, cutting 中
    auto text = buffer.contents_lossy();
    EXPECT_TRUE(text.starts_with("\xEF\xBF\xBD")) << text;
    EXPECT_TRUE(text.ends_with("文xyz"));
}

TEST(LogBuffer, CutColourSequenceKeepsItsRest) {
    LogBuffer buffer(10);
    buffer.write("\x1b[32m INFO\x1b[0m");  // 14 bytes
    EXPECT_EQ(buffer.contents_lossy(), "m INFO\x1b[0m");
}

TEST(LogBuffer, ClearThenRead) {
    LogBuffer buffer(64);
    buffer.write("line\n");
    commands::logs::clear_logs(buffer);
    EXPECT_EQ(commands::logs::get_recent_logs(buffer), "");
}
