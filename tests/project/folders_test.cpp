// Project folders: the default root, creating and removing one project's folder, importing a root.
#include "commands/project_state/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "commands/project_state/save.h"
#include "project_fixture.h"
#include "support/mode_bits_bind.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;
namespace fs = std::filesystem;

const std::string kUnsafeIds[] = {"", ".", "..", "a/b", "../x", "a\\b", "/abs", std::string("a\0b", 3)};

class ProjectFolders : public project_test::StoreTest {
  protected:
    fs::path root() const { return temp.path() / "root"; }
};

TEST_F(ProjectFolders, DefaultRootIsDataBesideTheExecutable) {
    std::vector<std::thread> callers;
    std::vector<Result<std::string>> results(4);
    for (size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] { results[i] = get_default_project_dir(folders); });
    for (auto& caller : callers)
        caller.join();
    for (const auto& result : results)
        EXPECT_EQ(result.value(), (temp.path() / "bin" / "data").string());
    EXPECT_TRUE(fs::is_directory(temp.path() / "bin" / "data"));
}

// Where the executable's folder takes no "data" folder (an installed copy), the application's data
// folder holds it; the failure of both is the one error.
TEST_F(ProjectFolders, DefaultRootFallsBackToTheApplicationDataFolder) {
    test_support::write_file(temp.path() / "file" / "data", "a file where the folder must go");
    test_support::write_file(temp.path() / "plain", "a file where a folder must go");
    struct Case {
        const char* name;
        StoreFolders folders;
        std::string expected;
    };
    const Case cases[] = {
        {"data beside is a file", {temp.path() / "app", temp.path() / "file"}, (temp.path() / "app" / "data").string()},
        {"executable folder cannot be made",
         {temp.path() / "app", temp.path() / "plain" / "bin"},
         (temp.path() / "app" / "data").string()},
        {"no executable folder known", {temp.path() / "app", {}}, (temp.path() / "app" / "data").string()},
        // A program installed in a folder named in GBK bytes: the page cannot name a folder there, so the
        // application data folder is used as for a program folder that cannot be written; when that one's
        // name is not UTF-8 either, it is refused rather than named with replacement characters.
        {"executable folder not named in UTF-8",
         {temp.path() / "app", temp.path() / "\xCE\xC4"},
         (temp.path() / "app" / "data").string()},
        {"neither folder named in UTF-8",
         {temp.path() / "\xCE\xC4" / "app", temp.path() / "\xCE\xC4"},
         "error: “" + (temp.path() / "\uFFFD\uFFFD" / "app" / "data").string() +
             "”里有不是 UTF-8 编码的名字（认不出的字显示为 "
             "�），程序没法使用它。请在文件管理器里把它改成别的名字后再试。"},
        {"nowhere",
         {temp.path() / "plain" / "app", temp.path() / "file"},
         "error: Failed to ensure data dir: Not a directory (os error 20)"},
        {"nowhere, no data folder known",
         {{}, temp.path() / "file"},
         "error: Failed to ensure data dir: Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = get_default_project_dir(c.folders);
        EXPECT_EQ(dir ? *dir : "error: " + dir.error(), c.expected);
    }
    EXPECT_TRUE(fs::is_directory(temp.path() / "app" / "data"));
    EXPECT_FALSE(fs::exists(temp.path() / "\xCE\xC4" / "data")) << "nothing is made beside the program then";
}

TEST_F(ProjectFolders, InitCreatesTheFolderWithImages) {
    ASSERT_TRUE(init_custom_project_directory(root().string(), "p1"));
    ASSERT_TRUE(init_custom_project_directory(root().string(), "p1"));
    EXPECT_TRUE(fs::is_directory(root() / "p1" / "images"));

    test_support::write_file(root() / "p2", "a file where the project folder must go");
    EXPECT_EQ(init_custom_project_directory(root().string(), "p2").error(),
              "Failed to create custom project directories: Not a directory (os error 20)");
}

TEST_F(ProjectFolders, DeleteRemovesOnlyTheProjectFolder) {
    EXPECT_TRUE(delete_custom_project_directory(root().string(), "missing"));
    ASSERT_TRUE(upsert_project_record(folders, make_record("p1")));
    test_support::write_file(root() / "p1" / "images" / "a.png", "png");
    test_support::write_file(root() / "p1" / "project.json", "{}");
    test_support::write_file(root() / "sibling" / "keep.txt", "keep");
    // A link in the root is removed as a link; what it points to stays.
    fs::create_directory_symlink(root() / "sibling", root() / "link");

    ASSERT_TRUE(delete_custom_project_directory(root().string(), "p1"));
    ASSERT_TRUE(delete_custom_project_directory(root().string(), "link"));
    EXPECT_FALSE(fs::exists(root() / "p1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "link")));
    EXPECT_TRUE(fs::exists(root() / "sibling" / "keep.txt"));
    EXPECT_EQ(texts("SELECT id FROM projects"), std::multiset<std::string>{"p1"});
}

TEST_F(ProjectFolders, UnsafeIdsTouchNothing) {
    test_support::write_file(root() / "keep.txt", "keep");
    for (const auto& id : kUnsafeIds) {
        SCOPED_TRACE(id);
        auto created = init_custom_project_directory((root() / "inner").string(), id);
        ASSERT_FALSE(created);
        EXPECT_TRUE(created.error().starts_with("invalid project id ")) << created.error();
        auto deleted = delete_custom_project_directory((root() / "inner").string(), id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), created.error());
    }
    EXPECT_FALSE(fs::exists(root() / "inner"));
    EXPECT_TRUE(fs::exists(root() / "keep.txt"));
}

TEST_F(ProjectFolders, ImportEntersNewProjectsOnlyAndNamesTheFoldersItPassedOver) {
    auto write_project = [&](const std::string& folder, ProjectRecord record) {
        test_support::write_file(root() / folder / "project.json", serialize_project_json(record));
    };
    auto fresh = make_record("fresh", "Fresh");
    fresh.root_path = "/somewhere/else";
    fresh.category = "cat";
    fresh.updated_at = 1;
    write_project("named-differently", fresh);
    write_project("existing", make_record("known"));
    write_project("twin", make_record("fresh", "Twin"));  // the same id again: only the first one listed
    test_support::write_file(root() / "no-file" / "other.json", "{}");
    test_support::write_file(root() / "plain-file", "not a folder");
    test_support::write_file(root() / "bom" / "project.json",
                             "\xEF\xBB\xBF" + serialize_project_json(make_record("b")));
    test_support::write_file(root() / "not-json" / "project.json", "{");
    test_support::write_file(root() / "no-count" / "project.json",
                             R"({"id":"c","name":"n","createdAt":1,"updatedAt":1,"nodesJson":"","edgesJson":"",)"
                             R"("viewportJson":"","historyJson":""})");
    write_project("unsafe", make_record(".."));
    write_project("deep/inner", make_record("deep"));
    fs::create_directories(root() / "fifo");  // a FIFO under the name is skipped, never waited on
    ASSERT_EQ(::mkfifo((root() / "fifo" / "project.json").c_str(), 0600), 0);
    ASSERT_TRUE(upsert_project_record(folders, make_record("known", "Known")));

    const auto before = std::chrono::system_clock::now();
    auto outcome = import_project_from_directory(folders, root().string());
    ASSERT_TRUE(outcome) << outcome.error();
    const auto& imported = outcome->imported;
    ASSERT_EQ(imported.size(), 1u);
    const auto& summary = imported[0];
    EXPECT_EQ(summary.id, "fresh");
    EXPECT_EQ(summary.root_path, root().string());
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    EXPECT_GE(summary.updated_at, millis);
    EXPECT_LT(summary.updated_at, millis + 60000);

    auto row = stored("fresh");
    EXPECT_EQ(serialize_project_summary(summary_of(row)), serialize_project_summary(summary));
    // Whichever of the two folders with that id the listing gave first, the row holds its file's values.
    EXPECT_EQ(row.category, row.name == "Fresh" ? std::optional<std::string>("cat") : std::nullopt);
    EXPECT_EQ(texts("SELECT id FROM projects"), (std::multiset<std::string>{"fresh", "known"}));
    EXPECT_EQ(stored("known").name, "Known");
    // The file is left as it was.
    EXPECT_EQ(test_support::read_file(root() / "named-differently" / "project.json"), serialize_project_json(fresh));

    // Folders without a project.json are no projects; those whose file gives none are named, with why.
    std::set<std::string> skipped;
    for (const auto& folder : outcome->skipped) {
        EXPECT_FALSE(folder.detail.empty()) << folder.folder;
        skipped.insert(fs::path(folder.folder).filename().string() +
                       (folder.why == SkippedFolder::Why::Damaged ? ": damaged" : ": unreadable"));
    }
    EXPECT_EQ(skipped, (std::set<std::string>{"bom: damaged", "fifo: unreadable", "no-count: damaged",
                                              "not-json: damaged", "unsafe: damaged"}));

    auto again = import_project_from_directory(folders, root().string());
    EXPECT_EQ(again->imported, std::vector<ProjectSummary>{});
    EXPECT_EQ(again->skipped.size(), 5u);
    // The reply names them only when asked; the command's usual reply is the list of summaries.
    EXPECT_EQ(to_json_text(ImportOutcome{{summary}, {{"/r/x", SkippedFolder::Why::Unreadable, "Permission denied"}}}),
              R"({"imported":[)" + serialize_project_summary(summary) +
                  R"(],"skipped":[{"detail":"Permission denied","folder":"/r/x","why":"unreadable"}]})");
}

// A folder the import cannot look into, or whose project.json it cannot reach, may hold a project: it is
// named with why, as a file that does not read is, never passed over without a word.
TEST_F(ProjectFolders, ImportNamesTheFoldersItCannotLookInto) {
    test_support::write_file(root() / "open" / "project.json", serialize_project_json(make_record("open")));
    test_support::write_file(root() / "closed" / "project.json", serialize_project_json(make_record("closed")));
    fs::permissions(root() / "closed", fs::perms::none);
    fs::create_directories(root() / "looped");
    fs::create_symlink("project.json", root() / "looped" / "project.json");
    Result<ImportOutcome> outcome = std::unexpected(std::string("not run"));
    {
        test_support::ModeBitsBind bound;
        outcome = import_project_from_directory(folders, root().string());
    }
    fs::permissions(root() / "closed", fs::perms::owner_all);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->imported.size(), 1u);
    EXPECT_EQ(outcome->imported[0].id, "open");
    std::map<std::string, std::string> skipped;
    for (const auto& folder : outcome->skipped)
        skipped[fs::path(folder.folder).filename().string()] = folder.detail;
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                           {"closed", "Permission denied (os error 13)"},
                           {"looped", "Too many levels of symbolic links (os error 40)"},
                       }));
    const std::string reply = to_json_text(*outcome);
    EXPECT_NE(reply.find(R"("folder":")" + (root() / "closed").string() + R"(","why":"unopened")"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"("folder":")" + (root() / "looped").string() + R"(","why":"unreadable")"), std::string::npos)
        << reply;
}

TEST_F(ProjectFolders, ImportOfAMissingRootOpensNothing) {
    EXPECT_EQ(import_project_from_directory(folders, "/no/such/root").error(), "目录不存在: /no/such/root");
    test_support::write_file(root(), "a file");
    EXPECT_EQ(import_project_from_directory(folders, root().string()).error(), "目录不存在: " + root().string());
    EXPECT_FALSE(fs::exists(folders.app_data));
}

}  // namespace
