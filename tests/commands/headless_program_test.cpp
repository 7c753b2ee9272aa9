/*
 * Feeds newline-separated JSON commands to a program through HeadlessRunner and checks the reply
 * lines, the exit code and stderr. One test passes raw text, so that a line that is no JSON can be
 * mixed in; the other passes built invocations. Both match replies to commands by position:
 * lines[i] answers the i-th line sent.
 */
#include <gtest/gtest.h>

#include "framework/types.h"
#include "support/headless_runner.h"

using test_support::HeadlessRunner;

TEST(HeadlessProgram, CommandRefusedAndUnknownInOneRun) {
    HeadlessRunner runner;
    auto run =
        runner.run_text(R"({"cmd": "frontend_ready"})"
                        "\n"
                        R"({"cmd": "upsert_project_record", "window": "voice", "origin": "http://127.0.0.1:8765"})"
                        "\n"
                        R"({"cmd": "no_such_command"})"
                        "\n"
                        R"({"cmd": "set_current_project_log_dir", "args": {}})"
                        "\n"
                        "not json\n");
    // Refused and unreadable lines each get a reply with ok false, and the run still ends with 0.
    // The size is asserted because the indexing below would read past a shorter list.
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], (fw::Json{{"cmd", "frontend_ready"}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(run.lines[1], (fw::Json{{"cmd", "upsert_project_record"},
                                      {"ok", false},
                                      {"error", "Command upsert_project_record not allowed by ACL"}}));
    EXPECT_EQ(
        run.lines[2],
        (fw::Json{{"cmd", "no_such_command"}, {"ok", false}, {"error", "Command no_such_command not allowed by ACL"}}));
    // This command passes the permission check and fails only on its empty args, hence the
    // different message.
    EXPECT_EQ(
        run.lines[3]["error"],
        "invalid args `projectDir` for command `set_current_project_log_dir`: command set_current_project_log_dir "
        "missing required key projectDir");
    EXPECT_EQ(run.lines[4]["ok"], false);
}

TEST(HeadlessProgram, RepliesComeInInvokeOrderAndLogsStayOffStdout) {
    HeadlessRunner runner;
    auto run = runner.run({test_support::invoke("clear_logs"), test_support::invoke("get_recent_logs"),
                           test_support::invoke("frontend_ready"), test_support::invoke("get_recent_logs")});
    ASSERT_EQ(run.lines.size(), 4u);
    // Empty right after clear_logs, so the text found in lines[3] was logged during this run.
    EXPECT_EQ(run.lines[1]["value"], "");
    EXPECT_NE(run.lines[3]["value"].get<std::string>().find("frontend_ready received, revealing main window"),
              std::string::npos);
    EXPECT_NE(run.stderr_text.find("Tarnis Vastrel starting..."), std::string::npos);
}
