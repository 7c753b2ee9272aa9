/*
 * Checks making a private folder and judging one that exists already. The first test makes a
 * nested folder and reads its mode back from the system. The second builds a folder or a file for
 * each row, with the row's mode and owner, and compares the exact refusal. Reading by others
 * passes; writing by others, another owner or a plain file does not.
 */
#include "core/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(PrivateDir, AMadeFolderIsTheOwnersAlone) {
    TempDir dir;
    const auto made = dir / "a" / "b";
    ASSERT_TRUE(create_private_dir(made));
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. Neither a nor b existed before,
    // so parents have to be made as well.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(check_private_dir(made));
}

// Only a folder where no other account can put or replace a file passes; the refusal says why.
TEST(PrivateDir, TheCheckRefusesFoldersOthersCanReach) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        mode_t mode;
        // Empty leaves the entry with the account that runs the test.
        std::optional<uid_t> owner;
        bool file = false;
        const char* refusal = nullptr;  // none: accepted
    };
    const Case cases[] = {
        {"owner only", 0700, {}},
        {"readable by others", 0755, {}},
        {"writable by the group", 0770, {}, false, "is open to other accounts (mode 0770)"},
        {"like /tmp", 01777, {}, false, "is open to other accounts (mode 1777)"},
        {"another account's", 0700, 65534, false, "belongs to another account (uid 65534)"},
        {"a file", 0600, {}, true, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && !root)
            continue;  // only root can give a folder away
        TempDir dir;
        const auto path = dir / "runtime";
        if (c.file) {
            test_support::write_file(path, "");
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        // The mode given to mkdir is cut down by the umask, while chmod sets it exactly; rows such
        // as 0770 and 01777 depend on that.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.owner) {
            ASSERT_EQ(::chown(path.c_str(), *c.owner, *c.owner), 0);
        }
        auto checked = check_private_dir(path);
        if (!c.refusal) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), c.refusal);
        }
    }
    TempDir dir;
    auto missing = check_private_dir(dir / "gone");
    ASSERT_FALSE(missing);
    // A folder that is not there gives the system's error text, not one of the refusals above.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
