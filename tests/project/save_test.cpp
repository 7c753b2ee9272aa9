// Saving and deleting projects: rows, image references, project.json, transactions and locks.
#include "commands/project_state/save.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "commands/project_state/project_file.h"
#include "commands/project_state/read.h"
#include "commands/project_state/update.h"
#include "project_fixture.h"
#include "support/file_size_limit.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;
using project_test::nodes_showing;
using Texts = std::multiset<std::string>;

class SaveProject : public project_test::StoreTest {
  protected:
    // Lists what lies directly in the image folder, subfolders by name too. It throws if the
    // folder does not exist, so something must have made it before.
    std::set<std::string> image_files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(images()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(SaveProject, UnrootedSaveKeepsExactlyItsLatestReferences) {
    // This image belongs to another project. It must outlive both saves of p1, which shows that
    // the clean-up looks at the references of all projects and not just those of the one being
    // saved.
    const auto shared = image("shared.png");
    auto other = make_record("other");
    other.nodes_json = nodes_showing({shared});
    ASSERT_TRUE(upsert_project_record(folders, other));
    // Made only now, because the save above cleans the shared folder and would have removed files
    // that no project refers to yet.
    const auto a = image("a.png"), b = image("b.png");

    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a, b, "https://host/x.png"});
    ASSERT_TRUE(upsert_project_record(folders, record));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"),
              (Texts{a, b, "https://host/x.png"}));
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "b.png", "shared.png"}));

    // Dropping b from the canvas must remove both its reference row and its file, so references
    // are replaced on each save and not added up.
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
    // The broken node list costs only its own references: its text is stored unchanged, and the
    // reference in the history is still recorded.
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
    // The first save has no root path, so it records the reference to a.png that the rooted save
    // must later leave alone.
    ASSERT_TRUE(upsert_project_record(folders, record));

    // Nothing refers to this file, so it shows whether a clean-up ran. It is still there after the
    // rooted save, and the reference to a.png stays although the new canvas is empty.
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
    // Empty is not the same as unset: the project counts as rooted, its file goes to
    // p1/project.json under the working folder, and no references are recorded.
    record.root_path = "";
    auto saved = upsert_project_record(folders, record);
    // The working folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT leaves the function and later tests would start in this test's
    // temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "cwd" / "p1" / "project.json"));
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{});
}

TEST_F(SaveProject, UnsafeIdWithRootPathTouchesNothing) {
    // The last id needs its length of 3 spelled out; built from the literal alone the string would
    // end at the zero byte and be a plain "a".
    const std::string ids[] = {"", ".", "..", "a/b", "../escape", "a\\b", "/abs", std::string("a\0b", 3)};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        auto record = make_record(id);
        record.root_path = (temp.path() / "root").string();
        auto saved = upsert_project_record(folders, record);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().starts_with("invalid project id ")) << saved.error();
    }
    // The id is checked before anything is created, the application data folder included. These
    // checks have to come before the save without a root path below, which does create that
    // folder.
    EXPECT_FALSE(std::filesystem::exists(folders.app_data));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "root"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "escape"));
    // Without a root path the id names no folder, so any text is taken.
    EXPECT_TRUE(upsert_project_record(folders, make_record("../not-a-path")));
}

TEST_F(SaveProject, FolderAndFileFailuresKeepTheSavedRowAndReadBackAsIt) {
    namespace fs = std::filesystem;
    // Escaped quotes double in project.json, so the file outgrows a limit that the row's pages (and the
    // database's log) stay below.
    std::string escaped;
    // Adds 102400 pairs of backslash and quote, 204800 bytes in the row. In project.json each pair
    // takes four bytes, 409600 in all. The limit of 300 * 1024 = 307200 bytes lies between the
    // two, so the row fits and the file does not.
    for (int i = 0; i < 100 * 1024; ++i)
        escaped += "\\\"";
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> clash;  // after the first save
        std::optional<rlim_t> file_size_limit;
        std::string error;
    };
    // Each clash is set up after a successful first save, so there is an older project.json to
    // remove, replace or, in the last case, leave in place with the first save's canvas.
    const Case cases[] = {
        {"a file where the root folder must go",
         [](const fs::path& root) {
             fs::remove_all(root);
             test_support::write_file(root, "a file");
         },
         std::nullopt, "Failed to create project directory: Not a directory (os error 20)"},
        {"a file where the project folder must go",
         [](const fs::path& root) {
             fs::remove_all(root / "p1");
             test_support::write_file(root / "p1", "a file");
         },
         std::nullopt, "Failed to create project directory: Not a directory (os error 20)"},
        {"a folder where project.json must go",
         [](const fs::path& root) {
             fs::remove(root / "p1" / "project.json");
             fs::create_directory(root / "p1" / "project.json");
         },
         std::nullopt, "Failed to write project.json: Is a directory (os error 21)"},
        {"a disk too full for project.json", [](const fs::path&) {}, 300 * 1024,
         "Failed to write project.json: File too large (os error 27)"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = temp.path() / ("case-" + std::to_string(index++));
        // Each case gets its own store and root, so neither the rows nor the blocked paths of one
        // case reach the next.
        folders = {dir / "appdata", dir / "bin"};
        auto record = make_record("p1", "First");
        record.root_path = (dir / "root").string();
        ASSERT_TRUE(upsert_project_record(folders, record));
        c.clash(dir / "root");

        record.name = "Second";
        record.updated_at = 3000;
        record.nodes_json = "[\"" + escaped + "\"]";
        // The limit lives only inside this lambda, so it covers the save alone and is gone before
        // the checks below read and write the database.
        auto saved = [&] {
            std::optional<test_support::FileSizeLimit> limit;
            if (c.file_size_limit)
                limit.emplace(*c.file_size_limit);
            return upsert_project_record(folders, record);
        }();
        // The error does not mean that nothing was saved: the row is already committed with the
        // new content and only the file is missing or old. That is why the stored row is compared
        // with the new record.
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_TRUE(stored("p1") == record) << stored("p1").name;
        // The failed save reads back whole, and goes on doing so after a change of its name.
        for (int read_number = 0; read_number < 2; ++read_number) {
            auto read = get_project_record(folders, "p1");
            ASSERT_TRUE(read && *read) << (read ? "no row" : read.error());
            EXPECT_TRUE(**read == record)
                << (*read)->name << " with canvas of " << (*read)->nodes_json.size() << " bytes";
            // The expected record takes the new name along with the store, so the next read is
            // compared with the renamed project.
            record.name = "Third";
            ASSERT_TRUE(update_project_meta_record(folders, "p1", record.name, std::nullopt, record.updated_at));
        }
        // Nothing of the failed write stays beside the file.
        std::error_code ec;
        // In the first two cases a plain file stands in the way and the folder cannot be listed.
        // The error code then ends the loop at once, where the throwing constructor would fail the
        // test.
        for (auto it = fs::directory_iterator(dir / "root" / "p1", ec); !ec && it != fs::directory_iterator(); ++it)
            EXPECT_FALSE(it->path().filename().string().starts_with("project.json.tmp-")) << it->path();
    }
}

TEST_F(SaveProject, ASaveThatCommittedButWasNotPutInPlaceIsCompletedByWhatComesNext) {
    // A run that committed a save and ended before its rename: the new file, whole, beside the old one
    // under a temporary's name; an uncommitted save's torn file beside it. (The row is written as a run
    // before the save's marks wrote it, so only the completed file can give the new canvas.)
    namespace fs = std::filesystem;
    const fs::path folder = temp.path() / "root" / "p1";
    // Puts the store into the state of an interrupted save: a normal save of the old record, then
    // the new row written past the store's save function, then the two temporaries. Each case
    // calls it anew, since the case before has completed the save and removed the temporaries.
    auto leave_killed_save = [&](const ProjectRecord& old_save, const ProjectRecord& new_save) {
        ASSERT_TRUE(upsert_project_record(folders, old_save));
        auto db = open();
        auto row =
            db.prepare(fmt::format("INSERT OR REPLACE INTO projects ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                   "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                                   kProjectColumns));
        ASSERT_TRUE(row && bind_project_row(*row, new_save) && row->run());
        // Their dates say nothing: a clock set back since makes them look newer than anything.
        const auto later = fs::file_time_type::clock::now() + std::chrono::hours(24);
        test_support::write_file(folder / "project.json.tmp-tarnis-Saved1", serialize_project_json(new_save));
        fs::last_write_time(folder / "project.json.tmp-tarnis-Saved1", later);
        // The first 90 bytes stop inside the record, so this text cannot be read as one. That is
        // how it differs from the complete temporary beside it.
        test_support::write_file(folder / "project.json.tmp-tarnis-Torn22",
                                 serialize_project_json(new_save).substr(0, 90));
        fs::last_write_time(folder / "project.json.tmp-tarnis-Torn22", later);
    };
    auto old_save = make_record("p1", "Old");
    old_save.root_path = (temp.path() / "root").string();
    auto new_save = old_save;
    new_save.name = "New";
    new_save.updated_at = 3000;
    new_save.nodes_json = nodes_showing({"new canvas"});

    struct Case {
        const char* name;
        std::function<void()> next;
        std::function<void(ProjectRecord&)> expected_change;
    };
    // The step for "a read" is empty because the read after it is the step under test. In the
    // other case the rename comes first: it must keep the new canvas and change just the name and
    // the time.
    const Case cases[] = {
        {"a read", [] {}, [](ProjectRecord&) {}},
        {"a rename", [&] { ASSERT_TRUE(update_project_meta_record(folders, "p1", "Renamed", std::nullopt, 4000)); },
         [](ProjectRecord& record) {
             record.name = "Renamed";
             record.updated_at = 4000;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        leave_killed_save(old_save, new_save);
        c.next();
        auto expected = new_save;
        c.expected_change(expected);
        auto read = get_project_record(folders, "p1");
        ASSERT_TRUE(read && *read);
        EXPECT_TRUE(**read == expected) << (*read)->name << " " << (*read)->nodes_json;
        EXPECT_EQ(deserialize_project_record(test_support::read_file(folder / "project.json"))->nodes_json,
                  new_save.nodes_json);
        // One entry is left: the complete temporary has become project.json, and the torn one is
        // gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    }
}

TEST_F(SaveProject, LeftoversGoWhateverTheirDateButAWriteInFlightAndOtherFilesStay) {
    namespace fs = std::filesystem;
    const fs::path folder = temp.path() / "root" / "p1";
    fs::create_directories(folder);
    // This file and project.json.tmp-backup share the start of their names. Only the one with the
    // longer prefix `project.json.tmp-tarnis-` may be cleared away; the other must survive the
    // save and the read.
    test_support::write_file(folder / "project.json.tmp-tarnis-AbC123", "left by a run that was killed");
    test_support::write_file(folder / "notes.tmp-old", "not a temporary of project.json");
    test_support::write_file(folder / "project.json.tmp-backup", "the user's own copy");
    auto record = make_record("p1");
    record.root_path = (temp.path() / "root").string();

    // Another process's save, holding the folder while its file is written and put in place.
    std::optional<ProjectFolderLock> writer = ProjectFolderLock::take(folder);
    ASSERT_EQ(writer->state(), ProjectFolderLock::State::Held);
    test_support::write_file(folder / "project.json.tmp-tarnis-Flight", "another writer's save");
    std::optional<Status> saved;
    std::atomic<bool> finished = false;
    {
        // The thread is joined at the end of this block, and `saved` is read only after that.
        // `finished` is read while the thread still runs and therefore has to be atomic.
        std::jthread save([&] {
            saved = upsert_project_record(folders, record);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(finished);  // waits for the folder
        // This rename throws if the file is gone, so it also proves that the waiting save has not
        // removed another writer's temporary.
        fs::rename(folder / "project.json.tmp-tarnis-Flight", folder / "project.json");
        // Releasing the lock has to come before the end of the block: the join there waits for the
        // save, and the save waits for this lock.
        writer.reset();
    }
    ASSERT_TRUE(saved && *saved) << (saved ? saved->error() : "no save");
    EXPECT_FALSE(fs::exists(folder / "project.json.tmp-tarnis-AbC123"));
    EXPECT_TRUE(fs::exists(folder / "notes.tmp-old"));
    // The waiting save went last, so its content replaces what the other writer had put in place.
    EXPECT_EQ(test_support::read_file(folder / "project.json"), serialize_project_json(record));
    ASSERT_TRUE(get_project_record(folders, "p1"));
    EXPECT_EQ(test_support::read_file(folder / "project.json.tmp-backup"), "the user's own copy");
}

TEST_F(SaveProject, AFolderHeldByAnotherSaveForTheWholeWaitKeepsTheRowAndReadsBackAsIt) {
    auto record = make_record("p1", "First");
    record.root_path = (temp.path() / "root").string();
    ASSERT_TRUE(upsert_project_record(folders, record));
    record.name = "Second";
    record.nodes_json = nodes_showing({"second canvas"});
    {
        // Held for the whole call, so the save uses up its wait and gives up on the file. The row
        // is committed all the same. The lock also keeps out a second taker within the same
        // process.
        const auto held = ProjectFolderLock::take(temp.path() / "root" / "p1");
        EXPECT_EQ(upsert_project_record(folders, record).error(),
                  "Failed to write project.json: the project's folder stayed locked by another save");
    }
    // project.json still holds the first save: the row is read.
    EXPECT_EQ(get_project_record(folders, "p1").value(), record);
}

TEST_F(SaveProject, ALinkedProjectFileStaysALinkAndItsTargetTakesTheSave) {
    namespace fs = std::filesystem;
    const fs::path folder = temp.path() / "root" / "p1";
    const fs::path target = temp.path() / "elsewhere" / "kept.json";
    auto record = make_record("p1", "First");
    record.root_path = (temp.path() / "root").string();
    struct Case {
        const char* name;
        fs::path link;  // what project.json holds
        std::function<void()> write;
        std::function<std::string()> expected;
    };
    // The order matters: the rename needs the row that the first case saves. The relative link is
    // resolved from the folder it lies in, so from root/p1 two steps up lead to the temporary
    // folder and on to elsewhere/kept.json. `expected` is a function because `write` changes the
    // record first.
    const Case cases[] = {
        {"a save through an absolute link", target,
         [&] {
             record.name = "Saved";
             ASSERT_TRUE(upsert_project_record(folders, record));
         },
         [&] { return serialize_project_json(record); }},
        {"a rename through a relative link", fs::path("..") / ".." / "elsewhere" / "kept.json",
         [&] { ASSERT_TRUE(update_project_meta_record(folders, "p1", "Renamed", std::nullopt, 5)); },
         [&] { return std::string(R"("name": "Renamed")"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path() / "root");
        fs::remove_all(target.parent_path());
        // The target starts with a complete record, so the rename has a file to read and rewrite
        // through the link.
        test_support::write_file(target, serialize_project_json(record));
        fs::create_directories(folder);
        fs::create_symlink(c.link, folder / "project.json");
        c.write();
        EXPECT_TRUE(fs::is_symlink(folder / "project.json"));
        EXPECT_NE(test_support::read_file(target).find(c.expected()), std::string::npos)
            << test_support::read_file(target);
        // One entry in each folder means that no temporary is left, neither beside the link nor
        // beside its target.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
    }
}

TEST_F(SaveProject, FailureInsideTheTransactionRollsTheRowBack) {
    auto record = make_record("p1", "First");
    ASSERT_TRUE(upsert_project_record(folders, record));
    // The trigger lets other paths pass and refuses just 'boom', so the failure comes after the
    // project's row has been written in the same transaction. It is part of the database, so the
    // connection that the save opens meets it too.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON project_image_refs WHEN NEW.path = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    record.name = "Second";
    record.nodes_json = nodes_showing({"boom"});
    EXPECT_EQ(upsert_project_record(folders, record).error(), "Failed to upsert project image ref: injected failure");
    // The old name proves that the row was rolled back together with its references.
    EXPECT_EQ(stored("p1").name, "First");
}

TEST_F(SaveProject, CleanUpFailureIsReportedAfterTheCommit) {
    // This save makes the database and the image folder, so that the folder can then be replaced
    // by a file and nothing but the clean-up fails.
    ASSERT_TRUE(upsert_project_record(folders, make_record("first")));
    std::filesystem::remove_all(images());
    test_support::write_file(images(), "a file where the image folder must go");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({"x"});
    EXPECT_EQ(upsert_project_record(folders, record).error(),
              "Failed to create images dir: Not a directory (os error 20)");
    // The new reference is there despite the error: the clean-up runs after the commit, so a
    // caller must not take its error to mean that the save was undone.
    EXPECT_EQ(texts("SELECT path FROM project_image_refs WHERE project_id = 'p1'"), Texts{"x"});
}

TEST_F(SaveProject, WaitsForAnotherWriterUpToTheBusyTimeout) {
    ASSERT_TRUE(upsert_project_record(folders, make_record("p1")));
    auto holder = open();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so the
    // save below cannot start writing until the other thread commits.
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)holder.exec("COMMIT");
    });
    // The clock starts after the thread, which may already have slept a little, so the wait can be
    // shorter than 400 ms. The bound of 300 leaves room for that.
    const auto start = std::chrono::steady_clock::now();
    auto saved = upsert_project_record(folders, make_record("p2"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, so that `holder` is used by one thread at a time and no running
    // thread is left when the test ends.
    release.join();
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_GE(waited, std::chrono::milliseconds(300));

    // Refused after the wait, with a project folder or without: the folders made for the save go again,
    // the project's and the missing parents of its root alike.
    auto rooted = make_record("p4");
    rooted.root_path = (temp.path() / "new" / "deeper").string();
    for (const auto& record : {make_record("p3"), rooted}) {
        SCOPED_TRACE(record.id);
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
        auto refused = upsert_project_record(folders, record);
        // Ends the holder's transaction before the result is checked, so the next round can begin
        // its own and the final query can read the table.
        ASSERT_TRUE(holder.exec("ROLLBACK"));
        EXPECT_EQ(refused.error(), "Failed to upsert project: database is locked");
    }
    EXPECT_EQ(texts("SELECT id FROM projects"), (Texts{"p1", "p2"}));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "new"));
}

// A save whose row fails leaves the files as they were: the project folder it made goes, one that was
// there stays, empty or not.
TEST_F(SaveProject, ASaveWhoseRowFailsRemovesOnlyTheFolderItMade) {
    namespace fs = std::filesystem;
    const fs::path root = temp.path() / "root";
    // The trigger refuses every new project row, so each save below fails at its row, before there
    // can be a project.json.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> before;
        bool folder_stays;
    };
    const Case cases[] = {
        {"no folder yet", [](const fs::path&) {}, false},
        {"an empty folder made beforehand", [](const fs::path& folder) { fs::create_directories(folder); }, true},
        {"a folder with files", [](const fs::path& folder) { test_support::write_file(folder / "notes.txt", "n"); },
         true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own id, p0 to p2, and so its own folder; one left by an earlier case
        // cannot pass for one that was there beforehand.
        auto record = make_record("p" + std::to_string(index++));
        record.root_path = root.string();
        c.before(root / record.id);
        EXPECT_EQ(upsert_project_record(folders, record).error(), "Failed to upsert project: injected failure");
        EXPECT_EQ(fs::exists(root / record.id), c.folder_stays);
        EXPECT_FALSE(fs::exists(root / record.id / "project.json"));
    }
}

// Another save that made the project's folder and then failed removes it while this one waits for its
// lock: this save makes the folder again and puts its file there.
TEST_F(SaveProject, AFolderRemovedWhileTheSaveWaitedIsMadeAgain) {
    namespace fs = std::filesystem;
    const fs::path folder = temp.path() / "root" / "p1";
    fs::create_directories(folder);
    auto record = make_record("p1");
    record.root_path = (temp.path() / "root").string();
    std::optional<ProjectFolderLock> other = ProjectFolderLock::take(folder);
    ASSERT_EQ(other->state(), ProjectFolderLock::State::Held);
    std::optional<Status> saved;
    {
        std::jthread save([&] { saved = upsert_project_record(folders, record); });
        // The save waits for the lock once it holds the folder open beside the other writer.
        const fs::path opened_as = fs::canonical(folder);
        // Counts the open descriptors of this process that refer to the folder. The other writer's
        // lock is the first, the waiting save's the second. A descriptor may close between being
        // listed and being read, so the error code turns that into "no match" instead of an
        // exception.
        const auto folder_opened = [&] {
            int opened = 0;
            for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                opened += fs::read_symlink(fd.path(), ec) == opened_as ? 1 : 0;
            }
            return opened;
        };
        for (int i = 0; i < 60000 && folder_opened() < 2; ++i)  // a minute bounds a hang
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Removal comes before the release. The other way round the save could take its lock on
        // the folder while it still exists, and the case would not arise. As it is, the save gets
        // a lock on a folder that no longer has a name, and must notice that before it writes.
        fs::remove(folder);
        other.reset();
    }
    ASSERT_TRUE(saved && *saved) << (saved ? saved->error() : "no save");
    EXPECT_EQ(test_support::read_file(folder / "project.json"), serialize_project_json(record));
    EXPECT_EQ(get_project_record(folders, "p1").value(), record);
}

TEST_F(SaveProject, DeleteRemovesRowAndReferencesThenCleansUp) {
    const auto a = image("a.png");
    auto record = make_record("p1");
    record.nodes_json = nodes_showing({a});
    ASSERT_TRUE(upsert_project_record(folders, record));
    // Row and references go first, and the clean-up after them finds a.png without a reference and
    // removes it.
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
    // The first save, without a root path, records the reference; the second makes the project
    // rooted and leaves that reference where it is.
    record.nodes_json = nodes_showing({a});
    ASSERT_TRUE(upsert_project_record(folders, record));
    record.root_path = (temp.path() / "root").string();
    ASSERT_TRUE(upsert_project_record(folders, record));
    image("stray.png");
    ASSERT_TRUE(delete_project_record(folders, "p1"));
    EXPECT_EQ(texts("SELECT id FROM projects"), Texts{});
    // The reference outlives the project's row and goes on keeping a.png. Since stray.png stays
    // too, deleting a rooted project runs no clean-up, and its folder with project.json is left on
    // disk.
    EXPECT_EQ(texts("SELECT path FROM project_image_refs"), Texts{a});
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "root" / "p1" / "project.json"));
    EXPECT_EQ(image_files(), (std::set<std::string>{"a.png", "stray.png"}));
}

}  // namespace
