// Child programs: an argument vector (never a shell command line), an environment built from ours with
// overrides, and a new process group led by the child, so that it can be ended together with everything
// it started. A child inherits no descriptor of ours but its three standard streams, so it never keeps
// our sockets, pipes or lock files open.
//
// `run_process` runs a program to completion with standard input fed from a text and its outputs
// captured; `start_child` starts one that runs on beside us (a sidecar, an installer).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform {

struct ProcessSpec {
    // A path, or a bare name looked up in PATH.
    std::filesystem::path program;
    // The arguments after the program name, passed as they are.
    std::vector<std::string> args;
    // Applied in order over our own environment (or over an empty one): a value sets, nothing removes.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool inherit_env = true;
    std::optional<std::filesystem::path> working_dir;
    // Written to the child's standard input, which is then closed.
    std::string stdin_text;
    // When it runs out, the whole process group is killed and the result says timed_out.
    std::optional<std::chrono::milliseconds> timeout;
    // Setting it from another thread kills the whole process group within a fraction of a second; the
    // result then says cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Bytes kept of each output stream; the rest is read and dropped.
    std::size_t max_capture_bytes = 64u << 20;
    // For helpers that leave a process of their own behind holding the outputs they were given (a
    // clipboard owner): captured on pipes, those would stay open until that process ends. Set, standard
    // output goes to /dev/null and standard error to an unnamed temporary file that is read once the
    // program has exited, and the run ends with the program itself, whatever it left running.
    bool outputs_without_pipes = false;
};

struct ProcessResult {
    // The exit status, or 128 + the signal number for a program ended by a signal.
    int exit_code = 0;
    std::optional<int> signal;
    bool timed_out = false;
    bool cancelled = false;
    std::string stdout_text;
    std::string stderr_text;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

// Fails only when the program cannot be started; any exit of a started program is a result.
Result<ProcessResult> run_process(const ProcessSpec& spec);

// Where one standard stream of a started child goes.
struct ChildStream {
    enum class Kind { Null, Inherit, Fd };
    Kind kind = Kind::Null;
    int fd = -1;  // Kind::Fd: a descriptor of ours, borrowed for the start

    static ChildStream null() { return {}; }
    static ChildStream inherit() { return {Kind::Inherit, -1}; }
    static ChildStream to(int fd) { return {Kind::Fd, fd}; }
};

struct ChildSpec {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool inherit_env = true;
    std::optional<std::filesystem::path> working_dir;
    ChildStream stdin_stream = ChildStream::inherit();
    ChildStream stdout_stream = ChildStream::null();
    ChildStream stderr_stream = ChildStream::null();
    // A session of its own (which also makes it a group leader): for a child that must outlive us and
    // our terminal, such as an installer that replaces the program.
    bool new_session = false;
};

// A started child that runs on beside us. Dropping it (or release()) ends nothing: the process keeps
// running untracked and is reaped in the background once it ends, so it never lingers as a zombie.
// Ending it is always an explicit step.
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { release(); }
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), exit_(other.exit_) {}
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Ends the process itself at once (not its descendants); fails for a process already reaped.
    Status terminate() const;
    // Ends the child's whole process group at once: the child and everything it started that stayed in
    // its group, grandchildren included.
    Status kill_group() const;
    // Waits until the process has ended; its exit code (128 + the signal for a signal).
    Result<int> wait();
    // Without waiting: the exit code once the process has ended, nothing while it runs.
    Result<std::optional<int>> try_wait();
    // Lets go of the process without ending it.
    void release();

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// Starts the program; fails with the system's error text when it cannot be started.
Result<Child> start_child(const ChildSpec& spec);

}  // namespace platform
