// The headless-program runner: fresh folders, invoke lines in, protocol lines out.
#include "support/headless_runner.h"

#include <gtest/gtest.h>

namespace {

using test_support::HeadlessRunner;
using test_support::invoke;

TEST(HeadlessRunner, RunsTheProgramInItsOwnFolders) {
    HeadlessRunner runner;
    auto result = runner.run({invoke("no_such_command", {{"x", 1}})});

    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_FALSE(result.timed_out);
    ASSERT_EQ(result.replies().size(), 1u) << result.stderr_text;
    auto reply = result.replies()[0];
    EXPECT_EQ(reply["cmd"], "no_such_command");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].is_string());
    EXPECT_NE(result.stderr_text.find("Tarnis Vastrel starting..."), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find("\x1b["), std::string::npos) << "NO_COLOR was not honoured";
    // The single-instance lock lives in the runner's runtime folder, not the real one.
    EXPECT_FALSE(std::filesystem::is_empty(runner.runtime_dir()));
}

TEST(HeadlessRunner, ReportsInputThatIsNotAnInvoke) {
    HeadlessRunner runner;
    auto result = runner.run_text("not json\n");
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0]["ok"], false);
    EXPECT_TRUE(result.lines[0]["cmd"].is_null());
}

}  // namespace
