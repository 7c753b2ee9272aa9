// Reading projects back: the row, the canvas texts of a rooted project's project.json, and listing.
#include "commands/project_state/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/project_state/save.h"
#include "project_fixture.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;

class ReadProject : public project_test::StoreTest {
  protected:
    // Saves a rooted project, then rewrites its project.json with `content`.
    ProjectRecord rooted_with_file(const std::string& content) {
        // The row must exist with its root path before the file is replaced, since the read finds
        // the file through the row. The save also makes the folder that `content` is written into.
        // Called again for the same id, it saves over the broken file of the previous case. EXPECT
        // is used because gtest's ASSERT macros only work in functions returning void.
        auto record = make_record("p1");
        record.root_path = root().string();
        EXPECT_TRUE(upsert_project_record(folders, record));
        test_support::write_file(project_file(), content);
        return record;
    }
    std::filesystem::path root() const { return temp.path() / "root"; }
    std::filesystem::path project_file() const { return root() / "p1" / "project.json"; }
    // Gives a fixed text on success, so a wrong outcome shows up as a plain mismatch and `error()`
    // is not asked of a result that holds a value. An id without a row also counts as "no error".
    std::string error_of(const std::string& id) {
        auto record = get_project_record(folders, id);
        return record ? "no error" : record.error();
    }
};

TEST_F(ReadProject, UnknownIdIsNothing) {
    auto record = get_project_record(folders, "nobody");
    ASSERT_TRUE(record) << record.error();
    // The result has two levels: the outer one tells whether the read worked, the inner one
    // whether there is such a project. An unknown id is a successful read with an empty inner
    // value.
    EXPECT_FALSE(*record);
}

TEST_F(ReadProject, RootedProjectTakesOnlyTheCanvasFromItsFile) {
    auto row = make_record("p1", "Row name");
    row.root_path = root().string();
    row.category = "row category";
    ASSERT_TRUE(upsert_project_record(folders, row));

    // The file differs from the row in its id, name, dates, count and script name, so any of these
    // taken from the file by mistake would break the comparison below.
    auto file = make_record("other-id", "File name");
    file.created_at = 7;
    file.updated_at = 8;
    file.node_count = 9;
    file.script_project_name = "file script";
    file.nodes_json = "[1]";
    file.edges_json = "[2]";
    file.viewport_json = "{\"zoom\":3}";
    file.history_json = "{\"past\":[]}";
    test_support::write_file(project_file(), serialize_project_json(file));

    // The expected record is the row with just the four canvas texts replaced. The row itself
    // still holds the canvas it was saved with.
    auto expected = row;
    expected.nodes_json = file.nodes_json;
    expected.edges_json = file.edges_json;
    expected.viewport_json = file.viewport_json;
    expected.history_json = file.history_json;
    EXPECT_EQ(get_project_record(folders, "p1").value(), expected);

    // A missing file is not an error, and neither is a missing root folder. This differs from a
    // file that is there but cannot be read, which makes the whole read fail.
    std::filesystem::remove(project_file());
    EXPECT_EQ(get_project_record(folders, "p1").value(), row);  // the row's copy stands in
    std::filesystem::remove_all(root());
    EXPECT_EQ(get_project_record(folders, "p1").value(), row);
}

TEST_F(ReadProject, UnreadableProjectFileFailsWithItsText) {
    struct Case {
        const char* name;
        std::string content;
        std::string error;
    };
    const auto valid = serialize_project_json(make_record("p1"));
    const Case cases[] = {
        {"not JSON", "{oops", "Failed to parse custom project JSON: key must be a string at line 1 column 2"},
        {"trailing text", valid + " x", "Failed to parse custom project JSON: trailing characters at line 17 column 3"},
        {"byte-order mark", "\xEF\xBB\xBF" + valid,
         "Failed to parse custom project JSON: expected value at line 1 column 1"},
        {"missing field", R"({"id":"p1","name":"n","createdAt":1,"updatedAt":1,"nodeCount":0,"nodesJson":"[]"})",
         "Failed to parse custom project JSON: missing field `edgesJson` at line 1 column 81"},
        {"invalid UTF-8", "{\"id\":\"\xFF\"}",
         "Failed to read custom project file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rooted_with_file(c.content);
        EXPECT_EQ(error_of("p1"), c.error);
    }
    // The regular file left by the last case must go first, or the folder could not take its name.
    std::filesystem::remove(project_file());
    std::filesystem::create_directory(project_file());
    EXPECT_EQ(error_of("p1"), "Failed to read custom project file: Is a directory (os error 21)");
    // A folder received from someone else may hold a FIFO under the name: refused at once, never waited on.
    std::filesystem::remove(project_file());
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
    // here. Mode 0600 gives the owner access, so the refusal comes from the kind of file and not
    // from its permissions.
    ASSERT_EQ(::mkfifo(project_file().c_str(), 0600), 0);
    EXPECT_EQ(error_of("p1"), "Failed to read custom project file: not a regular file (a FIFO)");
}

TEST_F(ReadProject, RowOfTheWrongStorageClassIsALoadError) {
    ASSERT_TRUE(upsert_project_record(folders, make_record("p1")));
    // Raw SQL puts a text where the store binds a number. SQLite keeps a text that does not look
    // like a number as text, even in an integer column. The index in the messages counts from 0.
    exec("UPDATE projects SET created_at = 'twelve' WHERE id = 'p1'");
    EXPECT_EQ(error_of("p1"), "Failed to load project: Invalid column type Text at index: 2, name: created_at");
    // One bad row fails the whole listing; it is not left out silently.
    auto listed = list_project_summaries(folders);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "Failed to decode summary row: Invalid column type Text at index: 2, name: created_at");
}

TEST_F(ReadProject, ListingIsNewestFirstFromTheRowsAlone) {
    // A store without projects lists as empty, not as an error.
    EXPECT_EQ(list_project_summaries(folders).value(), std::vector<ProjectSummary>{});
    // Saved in the order a, b, c with times 10, 30, 20, so newest first is b, c, a. That matches
    // neither the order of saving nor the order of ids, and the result cannot come out right by
    // accident.
    for (auto [id, updated] : {std::pair{"a", 10}, {"b", 30}, {"c", 20}}) {
        auto record = make_record(id, std::string("name ") + id);
        record.updated_at = updated;
        if (std::string(id) == "b")
            record.root_path = (temp.path() / "root").string();
        ASSERT_TRUE(upsert_project_record(folders, record));
    }
    // The file of b now carries another name, while its row still says "name b". The listing must
    // show the row's name, so it does not depend on the project files.
    auto file = make_record("b", "renamed in the file");
    file.root_path = (temp.path() / "root").string();
    test_support::write_file(temp.path() / "root" / "b" / "project.json", serialize_project_json(file));

    auto summaries = list_project_summaries(folders).value();
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].id, "b");
    EXPECT_EQ(summaries[0].name, "name b");
    EXPECT_EQ(summaries[1].id, "c");
    EXPECT_EQ(summaries[2].id, "a");
}

}  // namespace
