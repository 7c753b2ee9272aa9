// tarnis-headless saving and updating a project with its own folder, its file calls traced by the preloaded
// kill-at-call: the database's commit is on the disk before project.json is put in place, so that a power
// cut between the two never keeps the new file and loses the commit (and the mark that says the row is
// ahead of its file). Either the file is older than the row, and the row says so, or both are new.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "project_versions.h"

namespace {

using namespace project_versions;
using test_support::HeadlessRunner;

struct Call {
    std::string name;
    std::string path;
    std::string renamed_to;  // for rename
};

std::vector<Call> calls_in(const std::filesystem::path& trace) {
    std::vector<Call> calls;
    std::istringstream lines(test_support::read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        Call call;
        std::istringstream fields(line);
        fields >> call.name >> call.path >> call.renamed_to;
        calls.push_back(call);
    }
    return calls;
}

bool is_write(const Call& call) {
    return call.name == "write" || call.name == "pwrite" || call.name == "pwrite64";
}

bool is_sync(const Call& call) {
    return call.name == "fsync" || call.name == "fdatasync";
}

TEST(PowerCut, EveryCommitIsOnTheDiskBeforeProjectJsonGoesInPlace) {
    HeadlessRunner runner;
    const std::string root = (runner.home() / "projects").string();
    const auto trace = runner.home() / "calls.trace";
    preload_kill_at_call(runner, {{"TARNIS_CALL_TRACE", trace.string()}});
    const auto replies = replies_of(
        runner, {save_of(version(root, 1)), save_of(version(root, 2)),
                 test_support::invoke("update_project_viewport_record", {{"projectId", "p1"}, {"viewportJson", "{}"}}),
                 test_support::invoke("update_project_meta_record",
                                      {{"projectId", "p1"}, {"name", "renamed"}, {"updatedAt", 5}})});
    for (const auto& reply : replies)
        EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);

    // Before each rename into project.json, the database's log is synced after its last write.
    const auto calls = calls_in(trace);
    const std::string wal = "/projects.db-wal";
    int renames = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "rename" || !calls[i].renamed_to.ends_with("/p1/project.json"))
            continue;
        SCOPED_TRACE("rename number " + std::to_string(++renames));
        bool synced_since_write = false;
        bool written = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (!calls[j].path.ends_with(wal))
                continue;
            if (is_write(calls[j])) {
                written = true;
                synced_since_write = false;
            } else if (is_sync(calls[j])) {
                synced_since_write = true;
            }
        }
        EXPECT_TRUE(written);
        EXPECT_TRUE(synced_since_write);
    }
    EXPECT_EQ(renames, 4);
}

}  // namespace
