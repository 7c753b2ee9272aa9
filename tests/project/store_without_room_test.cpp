// The project store where nothing can be written (a data folder on a read-only file system, a disk with no
// byte free), left closed cleanly or by a crash: the projects, their assets and jobs still list and open
// from projects.db as it lies, and a save fails with the reason, changing nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <utility>

#include "commands/assets/file_ref.h"
#include "commands/assets/table.h"
#include "commands/model_workbench/store.h"
#include "commands/project_state/read.h"
#include "commands/project_state/save.h"
#include "project_fixture.h"
#include "support/small_mount.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;
namespace fs = std::filesystem;

struct Stored {
    std::vector<std::string> ids;  // newest first
    ProjectRecord rooted;
};

// A store in `app_data` holding a project with a folder of its own (under `root`), one without, an asset
// and a job; after a crash its last save is in the write-ahead log only.
Stored fill_store(const fs::path& app_data, const fs::path& root, bool crash) {
    test_support::TempDir scratch;
    const StoreFolders folders{scratch / "appdata", {}};
    auto rooted = make_record("rooted", "Rooted");
    rooted.root_path = root.string();
    rooted.nodes_json = R"([{"id":"n1"}])";
    rooted.node_count = 1;
    auto plain = make_record("plain", "Plain");
    plain.updated_at = 3000;
    EXPECT_TRUE(upsert_project_record(folders, rooted));
    EXPECT_TRUE(upsert_project_record(folders, plain));
    EXPECT_TRUE(commands::assets::upsert_asset(folders, {"a1", "plain", "reference", "A", "{}", 1, 2}));
    EXPECT_TRUE(
        commands::model_workbench::upsert_mw_job(folders.app_data, {"j1", "plain", "film", "queued", "J", "{}", 1, 2}));
    Stored stored{{"plain", "rooted"}, rooted};
    // A connection left open keeps the log: what the store commits now is in the log alone.
    auto keeper = sqlite::Connection::open(folders.app_data / "projects.db");
    EXPECT_TRUE(keeper && keeper->exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0"));
    if (crash) {
        auto late = make_record("late", "Late");
        late.updated_at = 4000;
        EXPECT_TRUE(upsert_project_record(folders, late));
        stored.ids.insert(stored.ids.begin(), "late");
    }
    fs::create_directories(app_data);
    for (const char* name : {"projects.db", "projects.db-wal", "projects.db-shm"}) {
        if (fs::exists(folders.app_data / name) && (crash || std::string_view(name) == "projects.db"))
            fs::copy_file(folders.app_data / name, app_data / name);
    }
    return stored;
}

TEST(StoreWithoutRoom, ProjectsListAndOpenAndSavesSayWhyTheyFail) {
    struct Case {
        const char* name;
        bool full;  // else read-only
        bool crash;
        const char* save_reason;  // found in the save's error; nullptr: a save may still fit in the log's room
    };
    const Case cases[] = {
        {"read-only data folder", false, false, "(the folder cannot be written: Read-only file system (os error 30))"},
        {"read-only data folder after a crash", false, true, "attempt to write a readonly database"},
        {"full disk", true, false,
         "Failed to set journal_mode=WAL: disk I/O error: No space left on device (os error 28)"},
        {"full disk after a crash", true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::SmallMount mount;
        SKIP_WITHOUT_MOUNT(mount);
        test_support::TempDir elsewhere;  // the project folders, on a disk with room
        const StoreFolders folders{mount / "appdata", elsewhere / "bin"};
        const auto stored = fill_store(folders.app_data, elsewhere / "root", c.crash);
        const std::string before = test_support::read_file(folders.app_data / "projects.db");
        if (c.full)
            mount.fill();
        else
            ASSERT_TRUE(mount.read_only()) << mount.failure();

        auto list = list_project_summaries(folders);
        ASSERT_TRUE(list) << list.error();
        std::vector<std::string> ids;
        for (const auto& summary : *list)
            ids.push_back(summary.id);
        EXPECT_EQ(ids, stored.ids);
        auto rooted = get_project_record(folders, "rooted");
        ASSERT_TRUE(rooted && *rooted) << (rooted ? "no record" : rooted.error());
        EXPECT_EQ(**rooted, stored.rooted);  // the canvas from the project's own file
        auto assets = commands::assets::list_project_assets(folders, "plain");
        ASSERT_TRUE(assets) << assets.error();
        EXPECT_EQ(assets->size(), 1u);
        auto jobs = commands::model_workbench::list_mw_jobs(folders.app_data, "plain");
        ASSERT_TRUE(jobs) << jobs.error();
        EXPECT_EQ(jobs->size(), 1u);

        auto saved = upsert_project_record(folders, make_record("new"));
        if (c.save_reason) {
            ASSERT_FALSE(saved);
            EXPECT_NE(saved.error().find(c.save_reason), std::string::npos) << saved.error();
            EXPECT_FALSE(commands::assets::upsert_asset(folders, {"a2", "plain", "reference", "B", "{}", 1, 2}));
        }

        if (!saved) {  // a failed save leaves the file as it was
            EXPECT_TRUE(test_support::read_file(folders.app_data / "projects.db") == before);
        }
        mount.empty();
        ASSERT_TRUE(mount.writable()) << mount.failure();
        auto again = list_project_summaries(folders);  // the usual opening again, with room
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->size(), stored.ids.size() + (saved ? 1 : 0));
    }
}

// Every folder under `root`, for telling that a read made none.
std::set<fs::path> folders_under(const fs::path& root) {
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory())
            found.insert(entry.path());
    }
    return found;
}

// The library's pictures on such a store: each stored file is found where it lies (in the project's own
// folder, or in the application data folder), a missing one is said to be missing, and no folder is made on
// the way (neither the assets folder of a project that has none nor the program's "data").
TEST(StoreWithoutRoom, AssetFilesAreFoundWithoutWriting) {
    for (const bool full : {false, true}) {
        for (const bool crash : {false, true}) {
            SCOPED_TRACE(
                fmt::format("{}{}", full ? "full disk" : "read-only data folder", crash ? " after a crash" : ""));
            test_support::SmallMount mount;
            SKIP_WITHOUT_MOUNT(mount);
            test_support::TempDir elsewhere;
            const StoreFolders folders{mount / "appdata", elsewhere / "bin"};
            fill_store(folders.app_data, elsewhere / "root", crash);
            const fs::path rooted = elsewhere / "root" / "assets" / "r1.png";
            const fs::path plain = folders.app_data / "assets" / "plain" / "p1.png";
            test_support::write_file(rooted, "picture");
            test_support::write_file(plain, "picture");
            fs::create_directories(folders.executable_dir);
            if (full)
                mount.fill();
            else
                ASSERT_TRUE(mount.read_only()) << mount.failure();
            const auto made = std::pair(folders_under(mount.path()), folders_under(elsewhere.path()));

            // The address, or "error: " and why there is none.
            auto address = [&](const std::string& ref) {
                auto url = commands::assets::asset_file_url(folders, ref);
                return url ? *url : "error: " + url.error();
            };
            EXPECT_EQ(address("asset:rooted/r1"), "file://" + rooted.string());
            EXPECT_EQ(address("asset:plain/p1"), "file://" + plain.string());
            for (const std::string ref : {"asset:plain/gone", "asset:nobody/p1", "asset:rooted/p1"})
                EXPECT_EQ(address(ref), "error: Asset file not found: " + ref);
            EXPECT_EQ(std::pair(folders_under(mount.path()), folders_under(elsewhere.path())), made);
        }
    }
}

// A store whose asset and workbench tables were never made (nothing was filed yet): where nothing can be
// written, those lists are empty, as they are, not a failure naming a missing table.
TEST(StoreWithoutRoom, TablesNeverMadeListNothing) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full disk" : "read-only data folder");
        test_support::SmallMount mount;
        SKIP_WITHOUT_MOUNT(mount);
        const StoreFolders folders{mount / "appdata", {}};
        ASSERT_TRUE(upsert_project_record(folders, make_record("plain", "Plain")));
        if (full)
            mount.fill();
        else
            ASSERT_TRUE(mount.read_only()) << mount.failure();
        auto assets = commands::assets::list_project_assets(folders, "plain");
        ASSERT_TRUE(assets) << assets.error();
        EXPECT_TRUE(assets->empty());
        auto asset = commands::assets::get_asset(folders, "a1");
        ASSERT_TRUE(asset) << asset.error();
        EXPECT_FALSE(*asset);
        auto jobs = commands::model_workbench::list_mw_jobs(folders.app_data, "plain");
        ASSERT_TRUE(jobs) << jobs.error();
        EXPECT_TRUE(jobs->empty());
        auto plans = commands::model_workbench::list_mw_plans(folders.app_data, "plain");
        ASSERT_TRUE(plans) << plans.error();
        EXPECT_TRUE(plans->empty());
    }
}

// Where the file cannot be read without a write (a log whose shared index cannot be made), the list
// fails and says that the folder cannot be written; it is never an empty list.
TEST(StoreWithoutRoom, AListThatCannotBeReadSaysWhy) {
    test_support::SmallMount mount;
    SKIP_WITHOUT_MOUNT(mount);
    test_support::TempDir elsewhere;
    const StoreFolders folders{mount / "appdata", {}};
    fill_store(folders.app_data, elsewhere / "root", true);
    fs::remove(folders.app_data / "projects.db-shm");
    ASSERT_TRUE(mount.read_only()) << mount.failure();
    auto list = list_project_summaries(folders);
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().starts_with("Failed to set journal_mode=WAL: ")) << list.error();
    EXPECT_TRUE(list.error().ends_with("(the folder cannot be written: Read-only file system (os error 30))"))
        << list.error();
    // A picture's address alike: its project's folder cannot be looked up, and the reason is said.
    auto url = commands::assets::asset_file_url(folders, "asset:rooted/r1");
    ASSERT_FALSE(url) << *url;
    EXPECT_TRUE(url.error().starts_with("Failed to open projects DB: ")) << url.error();
    EXPECT_TRUE(url.error().ends_with("(the folder cannot be written: Read-only file system (os error 30))"))
        << url.error();
}

}  // namespace
