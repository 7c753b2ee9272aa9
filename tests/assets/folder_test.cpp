// Where a project's asset files go: its root path, the application data folder, and the failures
// that must not fall back to a folder where references would never find the files.
#include "commands/assets/folder.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"

namespace {

using namespace commands::assets;
namespace fs = std::filesystem;

class AssetFolder : public asset_test::AssetTest {};

TEST_F(AssetFolder, RootPathOrApplicationDataFolder) {
    const fs::path shared = temp / "shared-root";
    add_project("p1", shared.string());
    add_project("p2", shared.string());
    add_project("p3", std::nullopt);
    exec(
        "INSERT INTO projects (id, name, created_at, updated_at, root_path, nodes_json, edges_json, viewport_json, "
        "history_json) VALUES ('p4', 'P', 1, 1, x'2f746d70', '[]', '[]', '{}', '{}')");
    struct Case {
        const char* project;
        fs::path expected;
    };
    const Case cases[] = {
        {"p1", shared / "assets"},
        {"p2", shared / "assets"},              // one folder for every project with that root
        {"p3", fallback_assets("p3")},          // a NULL root path
        {"p4", fallback_assets("p4")},          // a root path that is not text
        {"nobody", fallback_assets("nobody")},  // no row
        {"", folders.app_data / "assets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        auto folder = resolve_project_assets_dir(folders, c.project);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
}

TEST_F(AssetFolder, UnsafeProjectIdsTouchNothing) {
    open();
    add_project("..", (temp / "root").string());
    for (const char* id : {"..", ".", "a/b", "../projects", "a\\b", "/abs"}) {
        SCOPED_TRACE(id);
        auto folder = resolve_project_assets_dir(folders, id);
        ASSERT_FALSE(folder);
        EXPECT_TRUE(folder.error().starts_with("invalid project id ")) << folder.error();
    }
    EXPECT_FALSE(fs::exists(folders.app_data / "assets"));
    EXPECT_FALSE(fs::exists(temp / "root"));
}

TEST_F(AssetFolder, StoreNotReadyFailsWithTheOpenersTexts) {
    // Without the application data folder nothing is created, not even the database file.
    EXPECT_EQ(resolve_project_assets_dir(folders, "p").error(),
              "Failed to open projects DB: unable to open database file");
    EXPECT_FALSE(fs::exists(folders.app_data));

    // A database without the project table yet.
    fs::create_directories(folders.app_data);
    test_support::write_file(database(), "");
    EXPECT_EQ(resolve_project_assets_dir(folders, "p").error(), "Failed to prepare query: no such table: projects");
    EXPECT_FALSE(fs::exists(folders.app_data / "assets"));
}

TEST_F(AssetFolder, AFailingQueryDoesNotFallBack) {
    // A project table whose root path cannot be computed fails while the query runs.
    fs::create_directories(folders.app_data);
    auto db = sqlite::Connection::open(database()).value();
    ASSERT_TRUE(db.exec("CREATE VIEW projects AS SELECT 'p' AS id, json('{broken') AS root_path"));
    EXPECT_EQ(resolve_project_assets_dir(folders, "p").error(), "Failed to query project root path: malformed JSON");
    EXPECT_FALSE(fs::exists(folders.app_data / "assets"));
}

TEST_F(AssetFolder, ADatabaseBeingWrittenFailsAfterTheTimeout) {
    // A rollback-journal file locked by another connection, mid-write, for longer than the 5 s busy timeout:
    // the file as it lies is not the store then, so the lookup does not read it.
    fs::create_directories(folders.app_data);
    auto holder = sqlite::Connection::open(database()).value();
    ASSERT_TRUE(holder.exec("CREATE TABLE projects (id TEXT PRIMARY KEY, root_path TEXT)"));
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO projects VALUES ('p', '/elsewhere')"));
    auto folder = resolve_project_assets_dir(folders, "p");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Failed to open projects DB: database is locked") << folder.error();
    EXPECT_FALSE(fs::exists(folders.app_data / "assets"));
    ASSERT_TRUE(holder.exec("ROLLBACK"));
}

TEST_F(AssetFolder, AFileWhereTheFolderMustGo) {
    open();
    test_support::write_file(folders.app_data / "assets", "not a folder");
    auto folder = resolve_project_assets_dir(folders, "p");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().starts_with("Failed to create assets dir: ")) << folder.error();
}

}  // namespace
