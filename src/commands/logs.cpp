/*
 * Fans each log line out to a console descriptor, the current project's dated file and a bounded
 * memory buffer. install_log_pipeline creates the buffer and the writer, puts them behind the
 * pipeline's outputs and returns the same shared objects, so the command functions at the end act
 * on what the pipeline feeds. LogBuffer and ProjectLogWriter each guard their state with their own
 * mutex, since logging threads and commands may meet there.
 */
#include "commands/logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "core/os_error.h"
#include "core/text.h"

namespace commands::logs {

LogBuffer::LogBuffer(size_t limit) : limit_(limit) {
    // The contents never grow past the limit, so this one reservation spares later writes a
    // reallocation.
    bytes_.reserve(limit);
}

void LogBuffer::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (line.size() >= limit_) {
        // A line as long as the buffer (or longer) leaves only its newest bytes.
        bytes_.assign(line.end() - static_cast<std::ptrdiff_t>(limit_), line.end());
        return;
    }
    size_t total = bytes_.size() + line.size();
    if (total > limit_) {
        // Drops just enough of the oldest bytes: with a limit of 10, 8 bytes held and a line of 5,
        // total is 13, so 3 go and 10 remain. The line is shorter than the limit here, so drop
        // stays below the size held.
        size_t drop = total - limit_;
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    bytes_.insert(bytes_.end(), line.begin(), line.end());
}

// The cut at the front can split a multi-byte character, hence a lossy conversion rather than the
// raw bytes.
std::string LogBuffer::contents_lossy() const {
    std::lock_guard lock(mutex_);
    return text::utf8_lossy(std::string_view(bytes_.data(), bytes_.size()));
}

void LogBuffer::clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

size_t LogBuffer::size() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

ProjectLogWriter::~ProjectLogWriter() {
    close();
}

// The new file is opened before the lock is taken and the old one closed after that, so a failure
// leaves the earlier file in use.
Status ProjectLogWriter::open(std::string_view project_dir) {
    std::filesystem::path folder = std::filesystem::path(project_dir) / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(os_error_text(ec));

    // The date is taken once: lines after midnight go on into the same file.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.log", &local);

    // O_APPEND lets a second open on the same day continue the file, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    int fd = ::open((folder / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return {};
}

Status ProjectLogWriter::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    // With no project open the line is dropped and counts as success.
    if (fd_ < 0)
        return {};
    size_t written = 0;
    // A write may take only part of the line: if 60 of 100 bytes go, the next round sends the 40
    // from offset 60. The lock is held throughout, so lines of two threads do not mix and close
    // cannot fall in between.
    while (written < line.size()) {
        ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

void ProjectLogWriter::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a repeated close harmless, the destructor's included, as the system may have given the
    // old number to another file.
    fd_ = -1;
}

bool ProjectLogWriter::is_open() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

namespace {

Status write_fd(int fd, std::string_view line) {
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

// The lambdas copy the shared pointers, so writer and buffer live as long as the outputs do. Both
// must be set, as they are used without a null check.
std::shared_ptr<logging::Pipeline> make_pipeline(logging::Filter filter, bool colour, int console_fd,
                                                 const InstalledLogs& outputs) {
    std::vector<logging::Output> list;
    list.emplace_back("console", colour, [console_fd](std::string_view line) { return write_fd(console_fd, line); });
    list.emplace_back("project log file", colour,
                      [writer = outputs.writer](std::string_view line) { return writer->write(line); });
    list.emplace_back("log buffer", colour, [buffer = outputs.buffer](std::string_view line) -> Status {
        buffer->write(line);
        return {};
    });
    return std::make_shared<logging::Pipeline>(std::move(filter), std::move(list));
}

Result<InstalledLogs> install_log_pipeline(PipelineOptions options) {
    InstalledLogs outputs;
    outputs.writer = std::make_shared<ProjectLogWriter>();
    logging::Filter filter = logging::filter_from_environment();
    outputs.buffer = std::make_shared<LogBuffer>(kLogBufferLimit);
    auto pipeline = make_pipeline(std::move(filter), logging::colour_from_environment(), options.console_fd, outputs);
    // A failed install returns here, so no caller receives a buffer or writer that nothing feeds.
    TRY(logging::install(std::move(pipeline)));
    return outputs;
}

std::string get_recent_logs(LogBuffer& buffer) {
    return buffer.contents_lossy();
}
void clear_logs(LogBuffer& buffer) {
    buffer.clear();
}
Status set_current_project_log_dir(ProjectLogWriter& writer, std::string_view project_dir) {
    return writer.open(project_dir);
}
// Later lines still reach the console and the buffer.
void clear_current_project_log_dir(ProjectLogWriter& writer) {
    writer.close();
}

}  // namespace commands::logs
