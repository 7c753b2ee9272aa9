/*
 * Starts programs through posix_spawn and follows them to their end. Both entry points go through
 * `spawn`, which turns a ChildSpec into file actions, attributes, argv and envp. `run_process`
 * then closes its copies of the child's stream ends and runs one poll loop on the calling thread,
 * which feeds input, collects output and watches for exit, deadline and cancel, and it reaps the
 * child before returning. `start_child` hands the pid to a Child, whose `wait`, `try_wait` or
 * `release` does the reaping. A pid can be reaped once only, so each path records that it has
 * happened.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <memory>
#include <thread>

#include "core/os_error.h"
#include "core/unique_fd.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Without a way to be woken when the child ends, its end is looked for this often.
constexpr int kExitPollMs = 20;
// After a timeout kill, output still arriving is read for this long at most.
constexpr std::chrono::milliseconds kDrainAfterKill{2000};
// How often a cancel flag is looked at while nothing else happens.
constexpr int kCancelPollMs = 50;
constexpr std::size_t kReadChunk = 64 * 1024;

// Owns both descriptors. It also carries pairs that are no pipe: `null_output` leaves `read`
// empty, and `error_file` puts two descriptors of one file in it.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Setting close-on-exec in the same call leaves no moment in which a program started by
    // another thread could inherit the ends and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("pipe: {}", os_error_text(errno)));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The environment for the child: ours (or none) with the overrides applied in order.
std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                                           bool inherit_env) {
    std::vector<std::string> entries;
    if (inherit_env) {
        for (char** entry = environ; entry && *entry; ++entry)
            entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : env) {
        // Dropping the old entry first makes the last override of a name win and lets a pair
        // without a value act as a removal. The '=' test keeps longer names apart: for PATH,
        // "PATH=/bin" goes, while "PATHX=1" stays because its fifth character is 'X'. The size
        // test keeps that index inside the entry.
        std::erase_if(entries, [&](const std::string& entry) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
        });
        if (value)
            entries.push_back(name + "=" + *value);
    }
    return entries;
}

// The pointers borrow the strings' own buffers, so `texts` must outlive the result and stay
// unchanged; even growing the vector could move short strings, which are stored inside the string
// object.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    // The exec family finds the end of argv and envp by this null pointer, so an empty list still
    // yields one element.
    pointers.push_back(nullptr);
    return pointers;
}

// Ties the destroy call to scope, so that each return from `spawn` frees what the added actions
// allocated; SpawnAttributes does the same for the attributes.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Blocks SIGPIPE on this thread while it lives, so writing to a child that stopped reading gives EPIPE
// instead of ending our process; a SIGPIPE raised meanwhile is consumed before the mask is restored.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    }
    ~SigpipeBlock() {
        // A zero timeout makes sigtimedwait a poll: it returns the signal number while a SIGPIPE
        // is pending and -1 once none is. Restoring the mask with one still pending would deliver
        // it at that moment.
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_only_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t pipe_only_;
    sigset_t previous_;
};

struct Capture {
    UniqueFd fd;
    // Both pointers lead into the ProcessResult of `run_process`, which has to stay in place as
    // long as the Capture is used.
    std::string* text;
    bool* truncated;
    std::size_t limit;

    // Reads what is there; false at end of file or on error.
    bool read_available() {
        char buffer[kReadChunk];
        while (true) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                // Reading goes on past the limit so that the child never blocks on a full pipe.
                // With a limit of 100, 90 bytes held and 30 read, room is 10: 10 are appended, 20
                // dropped and the text is marked truncated.
                std::size_t room = limit > text->size() ? limit - text->size() : 0;
                std::size_t keep = std::min(room, static_cast<std::size_t>(n));
                text->append(buffer, keep);
                if (keep < static_cast<std::size_t>(n))
                    *truncated = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            fd.reset();
            return false;
        }
    }
};

// The spawn set-up every child shares: its three streams, no other descriptor of ours, default signal
// handling, a new process group led by the child. Gives the pid, or the system's error code.
std::expected<pid_t, int> spawn(const ChildSpec& spec) {
    SpawnActions actions;
    // The array index doubles as the descriptor number in the child: 0 input, 1 output, 2 error.
    const ChildStream* streams[] = {&spec.stdin_stream, &spec.stdout_stream, &spec.stderr_stream};
    for (int target = 0; target < 3; ++target) {
        const ChildStream& stream = *streams[target];
        switch (stream.kind) {
            case ChildStream::Kind::Inherit:
                break;
            case ChildStream::Kind::Null:
                posix_spawn_file_actions_addopen(&actions.actions, target, "/dev/null",
                                                 target == 0 ? O_RDONLY : O_WRONLY, 0);
                break;
            case ChildStream::Kind::Fd:
                // The duplicate does not carry the close-on-exec flag of its source, so it
                // survives into the new program although our pipe ends are marked close-on-exec.
                posix_spawn_file_actions_adddup2(&actions.actions, stream.fd, target);
                break;
        }
    }
    // File actions run in the order they were added, so this has to follow the dup2 actions: it
    // closes the very descriptors they copy from.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    if (spec.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions.actions, spec.working_dir->c_str());

    SpawnAttributes attributes;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_defaults;
    sigemptyset(&all_defaults);
    // Ignored signals stay ignored across exec, so each one is put back to its default explicitly.
    // SIGKILL and SIGSTOP are left out because their handling cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaddset(&all_defaults, sig);
    }
    // A new group led by the child; a new session makes one too (a session leader may not set its group).
    const short group_flag = spec.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes.attributes, group_flag | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 stands for the child's own pid, which is what lets `kill(-pid, ...)` reach the whole
    // group later. It takes effect only with POSIX_SPAWN_SETPGROUP; a new session gets a group
    // with the same number by itself.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all_defaults);

    std::vector<std::string> argv_texts{spec.program.string()};
    argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
    auto argv = pointers_to(argv_texts);
    auto env_texts = build_environment(spec.env, spec.inherit_env);
    auto envp = pointers_to(env_texts);

    pid_t pid = 0;
    const bool search_path = spec.program.string().find('/') == std::string::npos;
    // posix_spawn returns the error code instead of setting errno, which is why `rc` itself is
    // passed on.
    int rc = search_path ? posix_spawnp(&pid, argv_texts[0].c_str(), &actions.actions, &attributes.attributes,
                                        argv.data(), envp.data())
                         : posix_spawn(&pid, argv_texts[0].c_str(), &actions.actions, &attributes.attributes,
                                       argv.data(), envp.data());
    if (rc != 0)
        return std::unexpected(rc);
    return pid;
}

UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A failed call, for instance on a kernel without it, gives -1 and so an empty UniqueFd;
    // `run_process` then falls back to looking for the exit at intervals.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

// exit(3) gives 3 and leaves `signal` untouched; a death by SIGKILL (9) sets `signal` to 9 and
// gives 137.
int exit_code_of(int status, std::optional<int>& signal) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
        return 128 + *signal;
    }
    return 128;
}

// Standard output to /dev/null and standard error to an unnamed temporary file: descriptors that a
// process left behind by the child may hold without anyone waiting on them.
Result<Pipe> null_output() {
    UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null)
        return std::unexpected("cannot open /dev/null: " + os_error_text(errno));
    return Pipe{UniqueFd(), std::move(null)};
}

Result<Pipe> error_file() {
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // O_TMPFILE takes a directory and creates a file without a name in it, so there is nothing to
    // delete afterwards: the file goes away with its last descriptor.
    UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file)
        return std::unexpected("cannot create a temporary file: " + os_error_text(errno));
    UniqueFd reader(::dup(file.get()));
    if (!reader)
        return std::unexpected("cannot duplicate a descriptor: " + os_error_text(errno));
    return Pipe{std::move(reader), std::move(file)};
}

// The temporary file's text, from its start.
void read_error_file(const UniqueFd& fd, ProcessResult& result, std::size_t limit) {
    char buffer[kReadChunk];
    off_t at = 0;
    while (true) {
        ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        std::size_t room = limit > result.stderr_text.size() ? limit - result.stderr_text.size() : 0;
        std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        result.stderr_text.append(buffer, keep);
        if (keep < static_cast<std::size_t>(n))
            result.stderr_truncated = true;
    }
}

}  // namespace

Result<ProcessResult> run_process(const ProcessSpec& spec) {
    auto input = TRY(make_pipe());
    auto output = TRY(spec.outputs_without_pipes ? null_output() : make_pipe());
    auto errors = TRY(spec.outputs_without_pipes ? error_file() : make_pipe());
    // Read after the exit, not while the program runs.
    UniqueFd error_file_fd = spec.outputs_without_pipes ? std::move(errors.read) : UniqueFd();

    ChildSpec child{.program = spec.program,
                    .args = spec.args,
                    .env = spec.env,
                    .inherit_env = spec.inherit_env,
                    .working_dir = spec.working_dir,
                    .stdin_stream = ChildStream::to(input.read.get()),
                    .stdout_stream = ChildStream::to(output.write.get()),
                    .stderr_stream = ChildStream::to(errors.write.get())};
    auto spawned = spawn(child);
    if (!spawned)
        return std::unexpected(
            fmt::format("cannot start {}: {}", spec.program.string(), os_error_text(spawned.error())));
    const pid_t pid = *spawned;
    // The child has its own copies by now. If we kept the write ends, the outputs would never
    // reach end of file and the loop below would not finish; if we kept the read end of the input,
    // a child that closed it would not show up as EPIPE.
    input.read.reset();
    output.write.reset();
    errors.write.reset();

    ProcessResult result;
    SigpipeBlock no_sigpipe;
    UniqueFd stdin_fd = std::move(input.write);
    std::size_t stdin_sent = 0;
    // With nothing to send, closing at once gives the child end of file on its first read.
    if (spec.stdin_text.empty())
        stdin_fd.reset();
    // A blocking write could deadlock: we would wait for the child to read while it waits for us
    // to empty its full output pipe.
    if (stdin_fd)
        set_nonblocking(stdin_fd.get());
    Capture out{std::move(output.read), &result.stdout_text, &result.stdout_truncated, spec.max_capture_bytes};
    Capture err{std::move(errors.read), &result.stderr_text, &result.stderr_truncated, spec.max_capture_bytes};
    if (out.fd)
        set_nonblocking(out.fd.get());
    if (err.fd)
        set_nonblocking(err.fd.get());
    UniqueFd pidfd = open_pidfd(pid);

    std::optional<Clock::time_point> deadline;
    // A limit too far away to be added to the clock's present is no limit.
    const auto started = Clock::now();
    if (spec.timeout &&
        *spec.timeout < std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - started))
        deadline = started + *spec.timeout;
    bool exited = false;
    int status = 0;
    // The flag prevents a second waitpid after a successful one, when the system is free to give
    // the number to another process.
    auto reap_if_ended = [&] {
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
    };

    // `reason` is either `timed_out` or `cancelled`, and the callers make sure that only one is
    // ever set. The deadline changes its meaning here: with a timeout of 5000 ms the kill comes at
    // about 5000 and the new deadline at about 7000, which bounds the wait for a process that left
    // the group and still holds an output.
    auto kill_group = [&](bool& reason, Clock::time_point now) {
        ::kill(-pid, SIGKILL);
        reason = true;
        stdin_fd.reset();
        deadline = now + kDrainAfterKill;
    };

    // An exit alone is not enough, since unread output may remain in the pipes or a descendant may
    // still be writing. With `outputs_without_pipes` both captures start out empty, so there the
    // exit alone ends the loop.
    while (!(exited && !out.fd && !err.fd)) {
        auto now = Clock::now();
        if (deadline && now >= *deadline) {
            if (result.timed_out || result.cancelled)
                break;  // the drain after the kill is over
            kill_group(result.timed_out, now);
        }
        if (spec.cancel && spec.cancel->load() && !result.timed_out && !result.cancelled)
            kill_group(result.cancelled, now);
        std::vector<pollfd> watched;
        if (stdin_fd)
            watched.push_back({stdin_fd.get(), POLLOUT, 0});
        if (out.fd)
            watched.push_back({out.fd.get(), POLLIN, 0});
        if (err.fd)
            watched.push_back({err.fd.get(), POLLIN, 0});
        if (pidfd && !exited)
            watched.push_back({pidfd.get(), POLLIN, 0});
        int wait_ms = -1;
        // Rounding up avoids waking early: with 0.4 ms left, rounding down would give 0 and spin
        // until the deadline. The two limits that follow can only shorten the wait, and -1 stands
        // for no limit.
        if (deadline)
            wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
        if (!pidfd && !exited)
            wait_ms = wait_ms < 0 ? kExitPollMs : std::min(wait_ms, kExitPollMs);
        if (spec.cancel)
            wait_ms = wait_ms < 0 ? kCancelPollMs : std::min(wait_ms, kCancelPollMs);
        if (::poll(watched.data(), watched.size(), wait_ms) < 0 && errno != EINTR)
            break;

        // What poll reported is not examined. Each open stream is simply tried, and one that is
        // not ready answers EAGAIN, which changes nothing.
        if (stdin_fd) {
            ssize_t n =
                ::write(stdin_fd.get(), spec.stdin_text.data() + stdin_sent, spec.stdin_text.size() - stdin_sent);
            if (n > 0)
                stdin_sent += static_cast<std::size_t>(n);
            // A child that closed its input (EPIPE) just gets no more of it.
            bool failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            // Closing after the last byte matters as much as sending it, because a program that
            // reads its input to the end would otherwise keep waiting.
            if (failed || stdin_sent == spec.stdin_text.size())
                stdin_fd.reset();
        }
        if (out.fd)
            out.read_available();
        if (err.fd)
            err.read_available();
        reap_if_ended();
    }
    // Reached when the drain ran out or poll failed. Only the second case still needs the kill; it
    // comes before the blocking waitpid, which could otherwise last as long as the program does.
    if (!exited) {
        if (!result.timed_out && !result.cancelled)
            ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.exit_code = exit_code_of(status, result.signal);
    if (error_file_fd)
        read_error_file(error_file_fd, result, spec.max_capture_bytes);
    return result;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held so far is released, not ended, before its pid is overwritten; otherwise
        // nobody would reap it. The self-assignment test keeps an object from releasing its own
        // process.
        release();
        pid_ = std::exchange(other.pid_, -1);
        exit_ = other.exit_;
    }
    return *this;
}

Status Child::terminate() const {
    // Once `exit_` is set the process has been reaped and its number may belong to another one. A
    // process that ended but was not reaped yet still holds its number, so signalling it is
    // harmless.
    if (pid_ <= 0 || exit_)
        return std::unexpected(std::string("the process has ended"));
    if (::kill(pid_, SIGKILL) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

Status Child::kill_group() const {
    if (pid_ <= 0)
        return std::unexpected(std::string("no process"));
    // The group outlives its leader while any member runs, so this reaches them after the child ended too.
    if (::kill(-pid_, SIGKILL) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

// The exit code is kept in `exit_` because the system hands out a status only once; later calls to
// this or `try_wait` answer from there.
Result<int> Child::wait() {
    if (exit_)
        return *exit_;
    if (pid_ <= 0)
        return std::unexpected(std::string("no process"));
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(os_error_text(errno));
    }
    std::optional<int> signal;
    exit_ = exit_code_of(status, signal);
    return *exit_;
}

Result<std::optional<int>> Child::try_wait() {
    if (exit_)
        return exit_;
    if (pid_ <= 0)
        return std::unexpected(std::string("no process"));
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0)
        return std::unexpected(os_error_text(errno));
    // waitpid with WNOHANG returns 0 while the child runs, which becomes an empty optional,
    // distinct from an error.
    if (done == 0)
        return std::optional<int>{};
    std::optional<int> signal;
    exit_ = exit_code_of(status, signal);
    return exit_;
}

void Child::release() {
    // Clearing `pid_` first makes a second call do nothing, such as the destructor's after an
    // explicit release.
    pid_t pid = std::exchange(pid_, -1);
    if (pid <= 0 || exit_)
        return;
    int status = 0;
    // A result other than 0 means the child was reaped just now or cannot be waited for; only a
    // child still running needs the thread, which takes the pid by value because this object may
    // be gone before the process ends.
    if (::waitpid(pid, &status, WNOHANG) != 0)
        return;
    // A thread that waits for the end is all a released child costs; it is never signalled.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

Result<Child> start_child(const ChildSpec& spec) {
    auto spawned = spawn(spec);
    if (!spawned)
        return std::unexpected(os_error_text(spawned.error()));
    return Child(*spawned);
}

}  // namespace platform
