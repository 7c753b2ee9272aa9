// tarnis-headless saving one project over and over, killed with SIGKILL at moments spread over the run:
// whatever the moment, the project reads back afterwards, from its row and from its project.json alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/project_state/record.h"
#include "support/headless_runner.h"
#include "support/temp_dir.h"

namespace {

using test_support::HeadlessRunner;
using test_support::invoke;

nlohmann::json saved_version(const std::string& root, int version) {
    return invoke("upsert_project_record",
                  {{"record",
                    {{"id", "p1"},
                     {"name", "v" + std::to_string(version)},
                     {"createdAt", 1000},
                     {"updatedAt", version},
                     {"nodeCount", 1},
                     {"rootPath", root},
                     {"nodesJson", "[\"" + std::string(64 * 1024, static_cast<char>('a' + version % 26)) + "\"]"},
                     {"edgesJson", "[]"},
                     {"viewportJson", "{}"},
                     {"historyJson", "{}"}}}});
}

// The project holds whole texts of the versions saved: a row's own fields agree, and the canvas is one
// version's canvas as a whole. (The canvas may lag the row's name by a save: the row commits before the
// file is replaced.)
void expect_whole(const commands::project_state::ProjectRecord& record) {
    ASSERT_TRUE(record.name.starts_with("v")) << record.name;
    EXPECT_EQ(record.updated_at, std::stoi(record.name.substr(1)));
    ASSERT_EQ(record.nodes_json.size(), 64u * 1024 + 4);
    EXPECT_EQ(record.nodes_json.find_first_not_of(record.nodes_json[2], 2), 64u * 1024 + 2);
}

}  // namespace

TEST(KilledSave, EveryKillLeavesAReadableProject) {
    HeadlessRunner runner;
    const std::string root = (runner.home() / "projects").string();
    std::vector<nlohmann::json> saves;
    for (int version = 0; version < 400; ++version)
        saves.push_back(saved_version(root, version));

    int kills = 0;
    for (int milliseconds : {700, 1100, 1500, 1900, 2300}) {
        SCOPED_TRACE(milliseconds);
        auto killed = runner.run(saves, {}, std::chrono::milliseconds(milliseconds));
        kills += killed.timed_out ? 1 : 0;

        auto read = runner.run({invoke("get_project_record", {{"projectId", "p1"}})});
        ASSERT_EQ(read.replies().size(), 1u) << read.stderr_text;
        const auto reply = read.replies()[0];
        if (reply["value"].is_null())
            continue;  // killed before the first save committed
        ASSERT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);
        auto row = commands::project_state::project_record_from_value(reply["value"]);
        ASSERT_TRUE(row) << row.error();
        expect_whole(*row);

        const auto file = std::filesystem::path(root) / "p1" / "project.json";
        if (!std::filesystem::exists(file))
            continue;  // killed between the first commit and its file
        auto stored = commands::project_state::deserialize_project_record(test_support::read_file(file));
        ASSERT_TRUE(stored) << stored.error();
        expect_whole(*stored);
    }
    // Most runs must really have been cut short, or nothing was tried.
    EXPECT_GE(kills, 3);
}
