#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "commands/logs.h"
#include "support/temp_dir.h"

using namespace commands::logs;

namespace {

struct Outputs {
    InstalledLogs logs{std::make_shared<LogBuffer>(kLogBufferLimit), std::make_shared<ProjectLogWriter>()};
    int pipe_fds[2];
    Outputs() { EXPECT_EQ(::pipe(pipe_fds), 0); }
    ~Outputs() {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
    }
    std::string console() {
        ::close(pipe_fds[1]);
        pipe_fds[1] = ::dup(2);
        std::string out;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
            out.append(chunk, n);
        return out;
    }
};

logging::Event event(logging::Level level, std::string_view target, const char* message) {
    return {level, target, "event", {}, {{"message", message}}};
}

}  // namespace

TEST(LogPipeline, EveryOutputGetsTheSameAdmittedLines) {
    Outputs outputs;
    test_support::TempDir dir;
    ASSERT_TRUE(outputs.logs.writer->open(dir.path().string()));
    auto pipeline = make_pipeline(logging::filter_from_spec(nullptr), true, outputs.pipe_fds[1], outputs.logs);
    pipeline->dispatch(event(logging::Level::Info, "app_lib", "hello"));
    pipeline->dispatch(event(logging::Level::Debug, "other", "dropped"));

    std::string buffer = outputs.logs.buffer->contents_lossy();
    EXPECT_NE(buffer.find("\x1b[32m INFO\x1b[0m"), std::string::npos);
    EXPECT_EQ(buffer.find("dropped"), std::string::npos);
    std::string console = outputs.console();
    EXPECT_NE(console.find("hello"), std::string::npos);
    auto files = std::filesystem::directory_iterator(dir / "logs");
    std::string file = test_support::read_file(files->path());
    EXPECT_NE(file.find("\x1b[2m"), std::string::npos);
    EXPECT_NE(file.find("hello"), std::string::npos);
}

TEST(LogPipeline, NoColourWhenAsked) {
    Outputs outputs;
    auto pipeline = make_pipeline(logging::filter_from_spec(nullptr), false, outputs.pipe_fds[1], outputs.logs);
    pipeline->dispatch(event(logging::Level::Warn, "app_lib", "plain"));
    std::string buffer = outputs.logs.buffer->contents_lossy();
    EXPECT_EQ(buffer.find('\x1b'), std::string::npos);
    EXPECT_NE(buffer.find(" WARN app_lib: plain\n"), std::string::npos);
}

TEST(LogPipeline, ColourDecisionFollowsNoColor) {
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(logging::colour_from_environment());
    ::setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(logging::colour_from_environment());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(logging::colour_from_environment());
    ::unsetenv("NO_COLOR");
}

TEST(LogPipeline, InstallingTwiceFails) {
    auto first = install_log_pipeline({.console_fd = 2});
    ASSERT_TRUE(first);
    auto second = install_log_pipeline({.console_fd = 2});
    ASSERT_FALSE(second);
}
