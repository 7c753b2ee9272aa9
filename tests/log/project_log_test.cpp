#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "commands/logs.h"
#include "support/temp_dir.h"

using commands::logs::ProjectLogWriter;
using test_support::read_file;
using test_support::TempDir;

namespace {

std::string today_file_name() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.log", &local);
    return name;
}

}  // namespace

TEST(ProjectLog, SameDayAppendsAndSwitchingProjects) {
    TempDir dir;
    ProjectLogWriter writer;
    ASSERT_TRUE(writer.write("before any project\n"));
    ASSERT_TRUE(writer.open((dir / "p1").string()));
    ASSERT_TRUE(writer.write("one\n"));
    ASSERT_TRUE(writer.open((dir / "p1").string()));
    ASSERT_TRUE(writer.write("two\n"));
    auto p1 = dir / "p1" / "logs" / today_file_name();
    EXPECT_EQ(read_file(p1), "one\ntwo\n");

    ASSERT_TRUE(writer.open((dir / "p2").string()));
    ASSERT_TRUE(writer.write("three\n"));
    EXPECT_EQ(read_file(p1), "one\ntwo\n");
    EXPECT_EQ(read_file(dir / "p2" / "logs" / today_file_name()), "three\n");

    writer.close();
    ASSERT_TRUE(writer.write("after clear\n"));
    EXPECT_EQ(read_file(dir / "p2" / "logs" / today_file_name()), "three\n");
}

TEST(ProjectLog, FailedOpenKeepsThePreviousFile) {
    TempDir dir;
    ProjectLogWriter writer;
    ASSERT_TRUE(writer.open((dir / "good").string()));
    test_support::write_file(dir / "bad" / "logs", "a file where the folder must go");
    auto failed = commands::logs::set_current_project_log_dir(writer, (dir / "bad").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
    ASSERT_TRUE(writer.write("still here\n"));
    EXPECT_EQ(read_file(dir / "good" / "logs" / today_file_name()), "still here\n");
}

TEST(ProjectLog, EmptyFolderIsRelativeToTheCurrentFolder) {
    TempDir dir;
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ProjectLogWriter writer;
    auto opened = writer.open("");
    std::filesystem::current_path(old);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::filesystem::exists(dir / "logs" / today_file_name()));
}

TEST(ProjectLog, WriteFailureIsReported) {
    ProjectLogWriter writer;
    TempDir dir;
    std::filesystem::create_directories(dir / "logs");
    std::filesystem::create_symlink("/dev/full", dir / "logs" / today_file_name());
    ASSERT_TRUE(writer.open(dir.path().string()));
    auto written = writer.write("line\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No space left on device (os error 28)");
}
