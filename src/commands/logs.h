// The log pipeline's three outputs and the four log commands.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/result.h"

namespace commands::logs {

inline constexpr size_t kLogBufferLimit = 131072;

// The newest log text, at most `limit` bytes, cut at an arbitrary byte at the front.
class LogBuffer {
  public:
    explicit LogBuffer(size_t limit);
    void write(std::string_view line);
    std::string contents_lossy() const;
    void clear();
    size_t size() const;

  private:
    size_t limit_;
    mutable std::mutex mutex_;
    std::vector<char> bytes_;
};

// The current project's log file, when one is open; lines are appended unbuffered.
class ProjectLogWriter {
  public:
    ProjectLogWriter() = default;
    ~ProjectLogWriter();
    Status open(std::string_view project_dir);
    Status write(std::string_view line);
    void close();
    bool is_open() const;

  private:
    mutable std::mutex mutex_;
    int fd_ = -1;
};

struct InstalledLogs {
    std::shared_ptr<LogBuffer> buffer;
    std::shared_ptr<ProjectLogWriter> writer;
};

struct PipelineOptions {
    // Where the console output writes: standard output for the program, standard error for the headless
    // driver, whose standard output carries its protocol.
    int console_fd = 1;
};

// Builds the three outputs on the filter and installs them process-wide. Fails when a pipeline is
// installed already.
Result<InstalledLogs> install_log_pipeline(PipelineOptions options = {});
// The pipeline itself, not installed (for tests).
std::shared_ptr<logging::Pipeline> make_pipeline(logging::Filter filter, bool colour, int console_fd,
                                                 const InstalledLogs& outputs);

// Command bodies.
std::string get_recent_logs(LogBuffer& buffer);
void clear_logs(LogBuffer& buffer);
Status set_current_project_log_dir(ProjectLogWriter& writer, std::string_view project_dir);
void clear_current_project_log_dir(ProjectLogWriter& writer);

}  // namespace commands::logs
