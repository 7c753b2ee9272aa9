// tarnis-headless saving and updating a project with its own folder where the folder misbehaves: one the
// user cannot write into, and a second process saving the same project at once. Every read, in the saving process or
// a fresh one, gives the last save the database holds, whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "project_versions.h"

namespace {

namespace fs = std::filesystem;
using namespace project_versions;
using test_support::HeadlessRunner;

// The folder made read-only to its owner, as chmod 555 makes it, with project.json read-only or writable.
// The program runs as an ordinary user, whom the modes bind.
TEST(ProjectFolder, AFolderTheUserCannotWriteIntoReadsBackTheLastSave) {
    struct Case {
        const char* name;
        mode_t file_mode;
        std::string save_error;  // none: the file is written in place and the save succeeds
    };
    const Case cases[] = {
        {"project.json read-only too", 0444, "Failed to write project.json: Permission denied (os error 13)"},
        {"project.json writable", 0644, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRunner runner;
        runner.run_as_ordinary_user();
        const std::string root = (runner.home() / "projects").string();
        const fs::path folder = fs::path(root) / "p1";
        ASSERT_EQ(replies_of(runner, {save_of(version(root, 1))})[0]["ok"], true);
        fs::permissions(folder / "project.json", static_cast<fs::perms>(c.file_mode));
        fs::permissions(folder, static_cast<fs::perms>(0555));

        const auto same_process = replies_of(runner, {save_of(version(root, 2)), kRead});
        if (c.save_error.empty())
            EXPECT_EQ(same_process[0]["ok"], true) << same_process[0].dump();
        else
            EXPECT_EQ(same_process[0]["error"], c.save_error) << same_process[0].dump();
        EXPECT_EQ(record_of(same_process[1]), version(root, 2));
        EXPECT_EQ(record_of(replies_of(runner, {kRead})[0]), version(root, 2));  // a fresh process
        EXPECT_EQ(project_file(root), version(root, c.save_error.empty() ? 2 : 1));

        // Once the folder takes files again, the next save puts its file in place and the file is read again.
        fs::permissions(folder, static_cast<fs::perms>(0755));
        fs::permissions(folder / "project.json", static_cast<fs::perms>(0644));
        const auto later = replies_of(runner, {save_of(version(root, 3)), kRead});
        EXPECT_EQ(later[0]["ok"], true) << later[0].dump();
        EXPECT_EQ(record_of(later[1]), version(root, 3));
        EXPECT_EQ(project_file(root), version(root, 3));
        EXPECT_EQ(names_in_project_folder(root), std::vector<std::string>{"project.json"});
    }
}

// An update of a few values whose project.json cannot take them (the folder and file read-only to the
// user) still reads back with them, in the same process and a fresh one, never with the file's older
// viewport; the next update the file takes brings it up to the row whole, keeping the file's own members.
TEST(ProjectFolder, AnUpdateTheFileCannotTakeReadsBackFromTheRow) {
    HeadlessRunner runner;
    runner.run_as_ordinary_user();
    const std::string root = (runner.home() / "projects").string();
    const fs::path folder = fs::path(root) / "p1";
    ASSERT_EQ(replies_of(runner, {save_of(version(root, 1))})[0]["ok"], true);
    // A member of the user's own, which no update may lose.
    auto with_notes = nlohmann::json::parse(test_support::read_file(folder / "project.json"));
    with_notes["notes"] = {{"todo", {"recut the ending"}}};
    test_support::write_file(folder / "project.json", with_notes.dump(2));
    fs::permissions(folder / "project.json", static_cast<fs::perms>(0444));
    fs::permissions(folder, static_cast<fs::perms>(0555));

    auto expected = version(root, 1);
    expected.viewport_json = R"({"zoom":9})";
    expected.name = "renamed";
    expected.updated_at = 50;
    const auto updated = replies_of(
        runner,
        {test_support::invoke("update_project_viewport_record",
                              {{"projectId", "p1"}, {"viewportJson", expected.viewport_json}}),
         test_support::invoke("update_project_meta_record",
                              {{"projectId", "p1"}, {"name", "renamed"}, {"category", "odd"}, {"updatedAt", 50}}),
         kRead});
    EXPECT_EQ(updated[0]["ok"], true) << updated[0].dump();  // the file's failure is only logged
    EXPECT_EQ(updated[1]["ok"], true) << updated[1].dump();
    EXPECT_EQ(record_of(updated[2]), expected);
    EXPECT_EQ(record_of(replies_of(runner, {kRead})[0]), expected);  // a fresh process
    EXPECT_EQ(project_file(root), version(root, 1));

    fs::permissions(folder, static_cast<fs::perms>(0755));
    fs::permissions(folder / "project.json", static_cast<fs::perms>(0644));
    expected.script_project_name = "Script";
    expected.script_project_dir = "/scripts";
    const auto later = replies_of(
        runner,
        {test_support::invoke("update_project_script_binding",
                              {{"projectId", "p1"}, {"scriptProjectName", "Script"}, {"scriptProjectDir", "/scripts"}}),
         kRead});
    EXPECT_EQ(later[0]["ok"], true) << later[0].dump();
    EXPECT_EQ(record_of(later[1]), expected);
    EXPECT_EQ(project_file(root), expected);
    EXPECT_EQ(nlohmann::json::parse(test_support::read_file(folder / "project.json"))["notes"], with_notes["notes"]);
}

// Two processes save one project over and over, each reading it back after every save: every read is one
// of the saves, whole, and when both are done the project.json in place is the save that reads back.
TEST(ProjectFolder, TwoProcessesSavingOneProjectAtOnceLeaveWholeSaves) {
    HeadlessRunner runner;
    // A second instance on the same data folder (each needs a runtime folder of its own).
    HeadlessRunner second;
    second.set_env("XDG_DATA_HOME", runner.data_home().string());
    const std::string root = (runner.home() / "projects").string();
    constexpr int kSaves = 40;
    auto saves_from = [&](int first) {
        std::vector<nlohmann::json> invokes;
        for (int n = first; n < first + kSaves; ++n) {
            invokes.push_back(save_of(version(root, n)));
            invokes.push_back(kRead);
        }
        return invokes;
    };
    std::vector<nlohmann::json> replies[2];
    {
        std::jthread other([&] { replies[1] = replies_of(second, saves_from(100)); });
        replies[0] = replies_of(runner, saves_from(1));
    }
    for (const auto& process : replies) {
        for (const auto& reply : process) {
            EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);
            if (reply["value"].is_null())
                continue;  // a save's reply
            const auto read = record_of(reply);
            ASSERT_TRUE(read);
            EXPECT_TRUE(version_number(*read, root)) << read->name << " with canvas " << read->nodes_json.substr(2, 1);
        }
    }
    const auto last = record_of(replies_of(runner, {kRead})[0]);
    ASSERT_TRUE(last);
    EXPECT_TRUE(version_number(*last, root));
    EXPECT_EQ(project_file(root), last);
    EXPECT_EQ(names_in_project_folder(root), std::vector<std::string>{"project.json"});
}

}  // namespace
