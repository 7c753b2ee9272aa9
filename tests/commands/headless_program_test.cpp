#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "framework/types.h"
#include "support/temp_dir.h"

namespace {

struct Run {
    int code = -1;
    std::vector<fw::Json> lines;
};

// Feeds the lines to build/tarnis-headless in fresh folders and collects its output lines.
Run run_headless(const std::string& input) {
    test_support::TempDir dir;
    test_support::write_file(dir / "in.jsonl", input);
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + dir.path().string(),
                                         "XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + dir.path().string(),
                                         "NO_COLOR=1"};
    std::vector<char*> env;
    for (auto& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = std::string(TARNIS_BUILD_DIR) + "/tarnis-headless";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir / "in.jsonl").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.jsonl").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    Run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream out(test_support::read_file(dir / "out.jsonl"));
    std::string line;
    while (std::getline(out, line))
        run.lines.push_back(fw::Json::parse(line));
    return run;
}

}  // namespace

TEST(HeadlessProgram, CommandRefusedAndUnknownInOneRun) {
    auto run = run_headless(R"({"cmd": "frontend_ready"})"
                            "\n"
                            R"({"cmd": "upsert_project_record", "window": "voice", "origin": "http://127.0.0.1:8765"})"
                            "\n"
                            R"({"cmd": "no_such_command"})"
                            "\n"
                            R"({"cmd": "set_current_project_log_dir", "args": {}})"
                            "\n"
                            "not json\n");
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], (fw::Json{{"cmd", "frontend_ready"}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(run.lines[1], (fw::Json{{"cmd", "upsert_project_record"},
                                      {"ok", false},
                                      {"error", "Command upsert_project_record not allowed by ACL"}}));
    EXPECT_EQ(
        run.lines[2],
        (fw::Json{{"cmd", "no_such_command"}, {"ok", false}, {"error", "Command no_such_command not allowed by ACL"}}));
    EXPECT_EQ(
        run.lines[3]["error"],
        "invalid args `projectDir` for command `set_current_project_log_dir`: command set_current_project_log_dir "
        "missing required key projectDir");
    EXPECT_EQ(run.lines[4]["ok"], false);
}

TEST(HeadlessProgram, RepliesComeInInvokeOrderAndLogsStayOffStdout) {
    auto run = run_headless(R"({"cmd": "clear_logs"})"
                            "\n"
                            R"({"cmd": "get_recent_logs"})"
                            "\n"
                            R"({"cmd": "frontend_ready"})"
                            "\n"
                            R"({"cmd": "get_recent_logs"})"
                            "\n");
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[1]["value"], "");
    EXPECT_NE(run.lines[3]["value"].get<std::string>().find("frontend_ready received, revealing main window"),
              std::string::npos);
}
