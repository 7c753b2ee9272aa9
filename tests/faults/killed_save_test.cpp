// tarnis-headless saving a project with its own folder, killed with SIGKILL during the save: whatever the
// moment, a fresh process reads the project back as the old save or the new one as a whole, its row and
// its project.json alike, never the new name over the old canvas.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "project_versions.h"

namespace {

namespace fs = std::filesystem;
using namespace project_versions;
using test_support::HeadlessResult;
using test_support::HeadlessRunner;

// "old" or "new" when the record is wholly version `old` or version `fresh`.
std::string version_name(const std::optional<ProjectRecord>& record, const std::string& root, int old, int fresh) {
    if (record == version(root, old))
        return "old";
    if (record == version(root, fresh))
        return "new";
    return record ? "a mix: " + record->name + " with canvas " + record->nodes_json.substr(2, 1) : "nothing";
}

}  // namespace

// A save over an earlier one, ended at each of its steps in turn by the preloaded kill-at-call
// (kill_at_call.c). Each run first reads the project as the kill before it left it: a fresh process's
// first command. (The step that leaves a committed save's file to be completed comes last, so that no
// read's completion is taken for a save's rename.)
TEST(KilledSave, AKillAtEachStepLeavesTheOldSaveOrTheNewOneWhole) {
    struct Step {
        const char* name;
        const char* kill_at;
        const char* armed_by;  // the kill counts only after this call
        const char* file_before_read;
        const char* reads_as;
    };
    const Step steps[] = {
        {"while the new project.json is written", "write before project.json.tmp-", nullptr, "old", "old"},
        {"new project.json synced, before the commit", "fsync after project.json.tmp-", nullptr, "old", "old"},
        {"at the commit", "pwrite64 before projects.db-wal", "fsync project.json.tmp-", "old", "old"},
        {"midway through the commit", "pwrite64 after projects.db-wal 4", "fsync project.json.tmp-", "old", "old"},
        {"after the rename", "rename after project.json", nullptr, "new", "new"},
        {"committed, at the rename", "rename before project.json", nullptr, "old", "new"},
    };
    HeadlessRunner runner;
    const std::string root = (runner.home() / "projects").string();
    ASSERT_EQ(replies_of(runner, {save_of(version(root, 1))})[0]["ok"], true);

    // What the last kill must read back as: its step, and the versions before and after its save.
    const Step* killed_step = nullptr;
    int old = 1;
    int fresh = 1;
    auto expect_read_after_last_kill = [&](const nlohmann::json& reply) {
        if (!killed_step)
            return;
        SCOPED_TRACE(std::string("read after the kill ") + killed_step->name);
        EXPECT_EQ(version_name(record_of(reply), root, old, fresh), killed_step->reads_as);
        if (std::string(killed_step->reads_as) == "new")
            old = fresh;
    };
    for (const auto& step : steps) {
        preload_kill_at_call(runner, {{"TARNIS_KILL_AT", step.kill_at},
                                      {"TARNIS_KILL_ARMED_BY",
                                       step.armed_by ? std::optional<std::string>(step.armed_by) : std::nullopt}});
        const HeadlessResult killed = runner.run({kRead, save_of(version(root, fresh + 1))});
        ASSERT_EQ(killed.replies().size(), 1u) << step.name << ": " << killed.stderr_text;
        expect_read_after_last_kill(killed.replies()[0]);
        SCOPED_TRACE(step.name);
        ++fresh;
        killed_step = &step;
        EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.stderr_text;
        EXPECT_EQ(version_name(project_file(root), root, old, fresh), step.file_before_read);
    }
    kill_at_call_off(runner);

    // The project goes on being saved, and nothing of the killed saves stays beside its file.
    const auto replies = replies_of(runner, {kRead, save_of(version(root, fresh + 1)), kRead});
    expect_read_after_last_kill(replies[0]);
    EXPECT_EQ(replies[1]["ok"], true) << replies[1].dump();
    EXPECT_EQ(version_name(record_of(replies[2]), root, fresh + 1, fresh + 1), "old");
    EXPECT_EQ(names_in_project_folder(root), std::vector<std::string>{"project.json"});
}

// The same save repeated, killed at moments spread over the run rather than at chosen calls. Each run
// first reads the project as the kill before it left it.
TEST(KilledSave, EveryKillLeavesAWholeSave) {
    HeadlessRunner runner;
    const std::string root = (runner.home() / "projects").string();
    std::vector<nlohmann::json> invokes{kRead};
    for (int n = 0; n < 400; ++n)
        invokes.push_back(save_of(version(root, n)));

    // The file is compared only when no save followed the read in its run.
    auto expect_whole = [&](const nlohmann::json& reply, bool last) {
        const auto read = record_of(reply);
        if (!read)
            return;  // killed before the first save committed
        EXPECT_TRUE(version_number(*read, root))
            << "canvas " << read->nodes_json.substr(2, 1) << " under " << read->name;
        if (last) {
            EXPECT_TRUE(project_file(root) == read) << "project.json is not the save read";
        }
    };
    int kills = 0;
    for (int milliseconds : {700, 1100, 1500, 1900, 2300}) {
        SCOPED_TRACE(milliseconds);
        auto killed = runner.run(invokes, {}, std::chrono::milliseconds(milliseconds));
        kills += killed.timed_out ? 1 : 0;
        if (!killed.replies().empty())  // a kill before the read replied leaves it to the next run
            expect_whole(killed.replies()[0], false);
    }
    expect_whole(replies_of(runner, {kRead})[0], true);
    // Most runs must really have been cut short, or nothing was tried.
    EXPECT_GE(kills, 3);
}
