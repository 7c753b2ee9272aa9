// Where the single-instance lock and socket go: a folder of this account's alone, whatever the runtime
// folder variable says; another instance of this account holding the lock is told apart from a start that
// fails by what is said, since both end with 101.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "support/headless_runner.h"

namespace {

namespace fs = std::filesystem;
using test_support::HeadlessRunner;

// The expected message below spells this number out as "uid 65534", so the two have to change
// together.
constexpr uid_t kOtherAccount = 65534;

// A lock held as a running instance holds it, by this test process.
struct HeldLock {
    // Stays -1 when the open fails, which tells the destructor that there is nothing to close.
    int fd = -1;
    explicit HeldLock(const fs::path& path) {
        // O_CLOEXEC keeps the descriptor out of the program the test launches; an inherited copy
        // would share this very lock. The mode 0600 applies only when the file is created, so a
        // lock file prepared with another owner keeps its owner and mode.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ADD_FAILURE() << "cannot hold " << path;
    }
    // Closing the only descriptor also drops the flock.
    ~HeldLock() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Gives the permission bits with setuid, setgid and sticky, or 0 when the path cannot be read. As
// 0 also looks like a private mode, the caller checks separately that the lock file in the folder
// exists.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs the program once per case in folders that prepare has arranged, optionally with the lock
// already held by this process, then compares exit code, standard error and the folder that ended
// up with the lock.
TEST(RuntimeFolder, TheLockGoesToAFolderOfThisAccountsAlone) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needs_root;
        // Sets up the runner's folders; returns the folder whose lock this test process holds, if any.
        std::function<std::optional<fs::path>(HeadlessRunner&)> prepare;
        // Started expects exit code 0; the other two both expect 101 and differ in the message,
        // and in that AnotherInstance still has a lock folder to check.
        enum Outcome { Started, AnotherInstance, StartFailed } outcome;
        bool in_fallback;  // the lock ends up in the private folder under the cache folder
        const char* said;  // on standard error
    };
    // Works from the parent of the runner's home: a home of /t/home gives
    // /t/cache/com.tarnis.copilot/runtime.
    const auto fallback = [](const HeadlessRunner& runner) {
        return runner.home().parent_path() / "cache" / "com.tarnis.copilot" / "runtime";
    };
    const Case cases[] = {
        {"a runtime folder that no longer exists is made, owner only", false,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             fs::remove_all(runner.runtime_dir());
             return {};
         },
         Case::Started, false, "was missing: made it, for this account only"},
        {"without the variable: a private folder under the cache folder, not /tmp", false,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             // nullopt removes the variable, which is a different case from setting it to a folder
             // that is unusable.
             runner.set_env("XDG_RUNTIME_DIR", std::nullopt);
             return {};
         },
         Case::Started, true, "XDG_RUNTIME_DIR is not set"},
        {"another account's runtime folder holding its own lock is left alone", true,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             const auto lock = runner.runtime_dir() / "com.tarnis.copilot.lock";
             test_support::write_file(lock, "");
             // The lock is given away as well as the folder. This process then holds it, so a
             // program that tried this lock would see a running instance and end with 101 instead
             // of starting.
             EXPECT_EQ(::chown(lock.c_str(), kOtherAccount, kOtherAccount), 0);
             EXPECT_EQ(::chown(runner.runtime_dir().c_str(), kOtherAccount, kOtherAccount), 0);
             return runner.runtime_dir();
         },
         Case::Started, true, "belongs to another account (uid 65534)"},
        {"another account's lock in this account's folder is not taken for ours", true,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             const auto lock = runner.runtime_dir() / "com.tarnis.copilot.lock";
             test_support::write_file(lock, "");
             // Only the file changes hands; the folder still belongs to this account, so checking
             // the folder's owner alone would not be enough.
             EXPECT_EQ(::chown(lock.c_str(), kOtherAccount, kOtherAccount), 0);
             return runner.runtime_dir();
         },
         Case::Started, true, "is not a file of this account's"},
        {"a folder every account can write to is not used", false,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             // all is 0777 and the sticky bit adds 01000, which gives the 1777 named in the
             // expected message, the same mode /tmp usually has.
             fs::permissions(runner.runtime_dir(), fs::perms::all | fs::perms::sticky_bit);
             return {};
         },
         Case::Started, true, "is open to other accounts (mode 1777)"},
        {"another instance of this account: 101", false,
         [](HeadlessRunner& runner) -> std::optional<fs::path> { return runner.runtime_dir(); }, Case::AnotherInstance,
         false, "another instance is running on the runtime folder"},
        {"another instance of this account without the variable finds the same private folder: 101", false,
         [&fallback](HeadlessRunner& runner) -> std::optional<fs::path> {
             runner.set_env("XDG_RUNTIME_DIR", std::nullopt);
             fs::create_directories(fallback(runner));
             // create_directories follows the umask, which may leave group or other bits set; 0700
             // makes the folder one that a running instance of this account would have.
             fs::permissions(fallback(runner), fs::perms::owner_all);
             return fallback(runner);
         },
         Case::AnotherInstance, true, "another instance is running on the runtime folder"},
        {"no folder of this account's can be had: a start failure", false,
         [](HeadlessRunner& runner) -> std::optional<fs::path> {
             fs::remove_all(runner.runtime_dir());
             // Plain files now stand where the runtime folder and the cache folder would go, so
             // neither the first choice nor the fallback can be created.
             test_support::write_file(runner.runtime_dir(), "a file where the folder must go");
             test_support::write_file(runner.home().parent_path() / "cache", "and another");
             return {};
         },
         Case::StartFailed, false, "no runtime folder of this account's can be used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root)
            continue;  // only root can hand a file to another account
        HeadlessRunner runner;
        // Lives until the end of the round, so the lock stays held for the whole run, and it is
        // released before the runner declared above it is destroyed.
        std::optional<HeldLock> held;
        if (auto folder = c.prepare(runner))
            held.emplace(*folder / "com.tarnis.copilot.lock");
        // The owner is noted before the run so that a change made by the program shows up
        // afterwards.
        const uid_t their_owner = held ? [&] {
            struct stat info {};
            ::fstat(held->fd, &info);
            return info.st_uid;
        }()
                                       : 0;
        auto run = runner.run({test_support::invoke("frontend_ready")});
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, c.outcome == Case::Started ? 0 : 101) << run.stderr_text;
        // This is what separates the two kinds of 101, and for a successful start it shows why the
        // folder was made or passed over.
        EXPECT_NE(run.stderr_text.find(c.said), std::string::npos) << run.stderr_text;
        // No folder was usable, so there is no lock file or mode to look at.
        if (c.outcome == Case::StartFailed)
            continue;
        const fs::path used = c.in_fallback ? fallback(runner) : runner.runtime_dir();
        EXPECT_TRUE(fs::is_regular_file(used / "com.tarnis.copilot.lock"));
        // 077 selects the group and other bits: 0700 leaves 0, while 0750 would leave 050 and
        // fail.
        EXPECT_EQ(mode_of(used) & 077, 0u) << used;
        if (c.outcome == Case::AnotherInstance) {
            EXPECT_NE(run.stderr_text.find(used.string()), std::string::npos) << run.stderr_text;
            // The program gave up before it answered the frontend_ready request.
            EXPECT_TRUE(run.lines.empty());
        } else {
            EXPECT_EQ(run.replies().size(), 1u);
        }
        // Both conditions hold only for the two cases with another account's lock; when this
        // account's own lock is held, the run ends as AnotherInstance.
        if (held && c.outcome == Case::Started) {
            // The other account's lock is as it was, and no socket of ours sits beside it.
            struct stat info {};
            ASSERT_EQ(::fstat(held->fd, &info), 0);
            EXPECT_EQ(info.st_uid, their_owner);
            EXPECT_FALSE(fs::exists(runner.runtime_dir() / "com.tarnis.copilot.sock"));
        }
    }
}

}  // namespace
