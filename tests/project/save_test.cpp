// Saving and deleting projects: rows, image references, project.json, transactions and locks.
#include "commands/project_state/save.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "project_fixture.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;
using project_test::nodes_showing;
using Texts = std::multiset<std::string>;

class SaveProject : public project_test::StoreTest {
  protected:
    std::set<std::string> image_files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(images()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(SaveProject, UnrootedSaveKeepsExactlyItsLatestReferences) {
    const auto shared = image("shared.png");
    auto other = make_record("other");
    other.nodes_json = nodes_showing({shared});
    ASSERT_TRUE(upsert_project_record(folders, other));
    const auto a = image("a.png"), b = image("b.png");

    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a, b, "https://host/x.png"});
    ASSERT_TRUE(upsert_project_record(folders, record));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"),
              (Texts{a, b, "https://host/x.png"}));
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "b.png", "shared.png"}));

    record.nodes_json = nodes_showing({a});
    record.name = "Renamed";
    record.created_at = 5;
    record.node_count = 9;
    ASSERT_TRUE(upsert_project_record(folders, record));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"), Texts{a});
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "shared.png"}));
    EXPECT_EQ(stored("p1"), record);  // every column replaced, created_at and node_count included
}

TEST_F(SaveProject, UnparsableCanvasStillSavesTheRow) {
    auto record = make_record("p1");
    record.nodes_json = "{not json";
    record.history_json = R"({"past":[{"nodes":)" + nodes_showing({"from-history"}) + "}]}";
    ASSERT_TRUE(upsert_project_record(folders, record));
    EXPECT_EQ(stored("p1").nodes_json, "{not json");
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{"from-history"});
}

TEST_F(SaveProject, RootedSaveWritesProjectFileAndLeavesReferencesAlone) {
    const auto a = image("a.png");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a});
    ASSERT_TRUE(upsert_project_record(folders, record));

    image("stray.png");
    record.root_path = (temp.path() / "root" / "nested").string();
    record.nodes_json = nodes_showing({});
    ASSERT_TRUE(upsert_project_record(folders, record));
    const auto file = temp.path() / "root" / "nested" / "p1" / "project.json";
    EXPECT_EQ(test_support::read_file(file), serialize_project_json(record));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"), Texts{a});
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "stray.png"}));
    // Nothing but the file itself is left in the folder (no temporary sibling).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(SaveProject, EmptyRootPathIsAFolderRelativeToTheWorkingFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directories(temp.path() / "cwd");
    std::filesystem::current_path(temp.path() / "cwd");
    auto record = make_record("p1");
    record.root_path = "";
    auto saved = upsert_project_record(folders, record);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "cwd" / "p1" / "project.json"));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{});
}

TEST_F(SaveProject, UnsafeIdWithRootPathTouchesNothing) {
    const std::string ids[] = {"", ".", "..", "a/b", "../escape", "a\\b", "/abs", std::string("a\0b", 3)};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        auto record = make_record(id);
        record.root_path = (temp.path() / "root").string();
        auto saved = upsert_project_record(folders, record);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().starts_with("invalid project id ")) << saved.error();
    }
    EXPECT_FALSE(std::filesystem::exists(folders.app_data));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "root"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "escape"));
    // Without a root path the id names no folder, so any text is taken.
    EXPECT_TRUE(upsert_project_record(folders, make_record("../not-a-path")));
}

TEST_F(SaveProject, FolderAndFileFailuresLeaveTheRowAsItWas) {
    auto record = make_record("p1", "First");
    ASSERT_TRUE(upsert_project_record(folders, record));
    record.name = "Second";
    test_support::write_file(temp.path() / "blocker", "a file where the root folder must go");
    record.root_path = (temp.path() / "blocker").string();
    EXPECT_EQ(upsert_project_record(folders, record).error(),
              "Failed to create project directory: Not a directory (os error 20)");
    EXPECT_EQ(stored("p1").name, "First");
    EXPECT_FALSE(stored("p1").root_path);

    record.root_path = (temp.path() / "root").string();
    std::filesystem::create_directories(temp.path() / "root" / "p1" / "project.json");
    EXPECT_EQ(upsert_project_record(folders, record).error(),
              "Failed to write project.json: Is a directory (os error 21)");
    EXPECT_EQ(stored("p1").name, "First");
}

TEST_F(SaveProject, StaleTemporariesOfEarlierRunsGoWhenTheFolderIsNextWritten) {
    namespace fs = std::filesystem;
    const fs::path folder = temp.path() / "root" / "p1";
    fs::create_directories(folder);
    test_support::write_file(folder / "project.json.tmp-AbC123", "left by a run that was killed");
    fs::last_write_time(folder / "project.json.tmp-AbC123", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Another writer's, begun since this process started: it stays.
    test_support::write_file(folder / "project.json.tmp-Zz9999", "in progress");
    test_support::write_file(folder / "notes.tmp-old", "not a temporary of project.json");
    fs::last_write_time(folder / "notes.tmp-old", fs::file_time_type::clock::now() - std::chrono::hours(1));

    auto record = make_record("p1");
    record.root_path = (temp.path() / "root").string();
    ASSERT_TRUE(upsert_project_record(folders, record));
    EXPECT_FALSE(fs::exists(folder / "project.json.tmp-AbC123"));
    EXPECT_TRUE(fs::exists(folder / "project.json.tmp-Zz9999"));
    EXPECT_TRUE(fs::exists(folder / "notes.tmp-old"));
    EXPECT_TRUE(fs::exists(folder / "project.json"));
}

TEST_F(SaveProject, FailureInsideTheTransactionRollsTheRowBack) {
    auto record = make_record("p1", "First");
    ASSERT_TRUE(upsert_project_record(folders, record));
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON project_image_refs WHEN NEW.path = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    record.name = "Second";
    record.nodes_json = nodes_showing({"boom"});
    EXPECT_EQ(upsert_project_record(folders, record).error(), "Failed to upsert project image ref: injected failure");
    EXPECT_EQ(stored("p1").name, "First");
}

TEST_F(SaveProject, CleanUpFailureIsReportedAfterTheCommit) {
    ASSERT_TRUE(upsert_project_record(folders, make_record("first")));
    std::filesystem::remove_all(images());
    test_support::write_file(images(), "a file where the image folder must go");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({"x"});
    EXPECT_EQ(upsert_project_record(folders, record).error(),
              "Failed to create images dir: Not a directory (os error 20)");
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"), Texts{"x"});
}

TEST_F(SaveProject, WaitsForAnotherWriterUpToTheBusyTimeout) {
    ASSERT_TRUE(upsert_project_record(folders, make_record("p1")));
    auto holder = open();
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)holder.exec("COMMIT");
    });
    const auto start = std::chrono::steady_clock::now();
    auto saved = upsert_project_record(folders, make_record("p2"));
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_GE(waited, std::chrono::milliseconds(300));

    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
    auto refused = upsert_project_record(folders, make_record("p3"));
    ASSERT_TRUE(holder.exec("ROLLBACK"));
    EXPECT_EQ(refused.error(), "Failed to upsert project: database is locked");
    EXPECT_EQ(texts("SELECT id FROM projects"), (Texts{"p1", "p2"}));
}

TEST_F(SaveProject, DeleteRemovesRowAndReferencesThenCleansUp) {
    const auto a = image("a.png");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a});
    ASSERT_TRUE(upsert_project_record(folders, record));
    ASSERT_TRUE(delete_project_record(folders, "p1"));
    EXPECT_EQ(texts("SELECT id FROM projects"), Texts{});
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{});
    EXPECT_EQ(image_files(), std::set<std::string>{});

    // An unknown id succeeds and still cleans the shared folder.
    image("b.png");
    ASSERT_TRUE(delete_project_record(folders, "nobody"));
    EXPECT_EQ(image_files(), std::set<std::string>{});
}

TEST_F(SaveProject, DeleteOfARootedProjectRemovesOnlyItsRow) {
    const auto a = image("a.png");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a});
    ASSERT_TRUE(upsert_project_record(folders, record));
    record.root_path = (temp.path() / "root").string();
    ASSERT_TRUE(upsert_project_record(folders, record));
    image("stray.png");
    ASSERT_TRUE(delete_project_record(folders, "p1"));
    EXPECT_EQ(texts("SELECT id FROM projects"), Texts{});
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{a});
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "root" / "p1" / "project.json"));
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "stray.png"}));
}

}  // namespace
