// Metadata, binding and viewport updates: the row first, then the members of project.json, or the project
// reads back from its row.
#include "commands/project_state/update.h"

#include <gtest/gtest.h>

#include "commands/project_state/read.h"
#include "commands/project_state/save.h"
#include "core/json/write.h"
#include "project_fixture.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"

namespace {

using namespace commands::project_state;
using project_test::make_record;
using Opt = std::optional<std::string>;

TEST(BindingPair, StoredWholeOrNotAtAll) {
    struct Case {
        const char* name;
        Opt project_name, dir;
        Opt stored_name, stored_dir;
    };
    const Case cases[] = {
        {"both given", "Script", "/s", "Script", "/s"},
        {"blanks kept around text", "  Script ", " /s\t", "  Script ", " /s\t"},
        {"name absent", std::nullopt, "/s", std::nullopt, std::nullopt},
        {"folder absent", "Script", std::nullopt, std::nullopt, std::nullopt},
        {"name blank", "   ", "/s", std::nullopt, std::nullopt},
        {"folder empty", "Script", "", std::nullopt, std::nullopt},
        {"ideographic space only", "\u3000", "/s", std::nullopt, std::nullopt},
        {"both absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [name, dir] = binding_pair(c.project_name, c.dir);
        EXPECT_EQ(name, c.stored_name);
        EXPECT_EQ(dir, c.stored_dir);
    }
}

// Fixture for a project "p1" whose root lies in the temporary folder, so its file is
// root/p1/project.json. Row and file are read through separate helpers, because several tests
// expect the two copies to differ.
class UpdateProject : public project_test::StoreTest {
  protected:
    std::filesystem::path root() const { return temp.path() / "root"; }
    std::filesystem::path project_file() const { return root() / "p1" / "project.json"; }
    // Saves the row and the file in one call and returns the record, so that a test can apply the
    // same change to it and compare it whole. The check inside is an EXPECT because the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    ProjectRecord save_rooted() {
        auto record = make_record("p1");
        record.root_path = root().string();
        EXPECT_TRUE(upsert_project_record(folders, record));
        return record;
    }
    ProjectRecord row() const { return stored("p1"); }
    // Parses the file afresh at each call, so a check made after an update never sees an earlier
    // state.
    json::Value file_value() const { return json::Value::parse(test_support::read_file(project_file())); }
};

TEST_F(UpdateProject, MetaUpdateRewritesFileInKeyOrderKeepingUnknownMembers) {
    auto record = save_rooted();
    // The file is replaced by the saved members plus one the record does not know. Its name begins
    // with "z", so in key order it has to come last, which the check on the end of the text relies
    // on.
    auto file = json::Value::parse(serialize_project_json(record));
    file["zExtra"] = {{"kept", true}};
    test_support::write_file(project_file(), file.dump(2));

    // An empty name, an absent category and a negative time are all legal values here: they are
    // stored as given, and the absent category clears the column instead of leaving the old value.
    ASSERT_TRUE(update_project_meta_record(folders, "p1", "", std::nullopt, -5));
    auto stored = row();
    EXPECT_EQ(stored.name, "");
    EXPECT_EQ(stored.category, std::nullopt);
    EXPECT_EQ(stored.updated_at, -5);

    auto text = test_support::read_file(project_file());
    // The rewritten text is checked byte for byte: keys sorted, two spaces of indentation, and
    // absent values written as null members instead of being left out.
    EXPECT_TRUE(
        text.starts_with("{\n  \"category\": null,\n  \"comicProjectDir\": null,\n  \"comicProjectName\": null,\n"
                         "  \"createdAt\": 1000,\n  \"edgesJson\": \"[]\",\n"))
        << text;
    // The viewport is a string that holds JSON, not a nested object, so its quotes appear escaped.
    // The unknown member keeps its nested value, and no line feed follows the last brace.
    EXPECT_TRUE(
        text.ends_with("  \"viewportJson\": \"{\\\"x\\\":0,\\\"y\\\":0,\\\"zoom\\\":1}\",\n"
                       "  \"zExtra\": {\n    \"kept\": true\n  }\n}"))
        << text;
    auto value = file_value();
    EXPECT_EQ(value["name"], "");
    EXPECT_EQ(value["updatedAt"], 2000);  // the file keeps its old time
    // Both readers still take the rewritten file.
    EXPECT_TRUE(deserialize_project_record(text)) << deserialize_project_record(text).error();
}

// Applies the pair rule through the stored project, for both kinds of binding. The row and the
// file must agree after each step.
TEST_F(UpdateProject, BindingsFollowThePairRuleInRowAndFile) {
    save_rooted();
    ASSERT_TRUE(update_project_script_binding(folders, "p1", "Script", "/scripts/a"));
    ASSERT_TRUE(update_project_comic_binding(folders, "p1", " Comic ", "/comics/b"));
    auto stored = row();
    EXPECT_EQ(stored.script_project_name, "Script");
    EXPECT_EQ(stored.comic_project_name, " Comic ");
    EXPECT_EQ(file_value()["scriptProjectDir"], "/scripts/a");
    EXPECT_EQ(file_value()["comicProjectName"], " Comic ");

    // One usable half is not enough: the folder "/scripts/a" is passed again, but with no name
    // both halves are cleared. The comic call does the same with a blank name. In the row that
    // reads as nullopt, in the file as null members that stay present.
    ASSERT_TRUE(update_project_script_binding(folders, "p1", std::nullopt, "/scripts/a"));
    ASSERT_TRUE(update_project_comic_binding(folders, "p1", "   ", "/comics/b"));
    // The record read earlier is a snapshot, so it has to be fetched again before the cleared
    // values can be seen.
    stored = row();
    EXPECT_EQ(stored.script_project_name, std::nullopt);
    EXPECT_EQ(stored.script_project_dir, std::nullopt);
    EXPECT_EQ(stored.comic_project_dir, std::nullopt);
    EXPECT_TRUE(file_value()["scriptProjectName"].is_null());
    EXPECT_TRUE(file_value()["comicProjectDir"].is_null());
}

TEST_F(UpdateProject, ViewportReadsBackAlsoForARootedProject) {
    save_rooted();
    // The viewport text is stored verbatim: {"zoom":2} gains no x or y and is not laid out anew,
    // in the row or in the file's string member.
    ASSERT_TRUE(update_project_viewport_record(folders, "p1", R"({"zoom":2})"));
    EXPECT_EQ(row().viewport_json, R"({"zoom":2})");
    EXPECT_EQ(file_value()["viewportJson"], R"({"zoom":2})");

    // This record is saved without the root path that save_rooted sets, and the change must be
    // readable all the same.
    ASSERT_TRUE(upsert_project_record(folders, make_record("unrooted")));
    ASSERT_TRUE(update_project_viewport_record(folders, "unrooted", "{}"));
    EXPECT_EQ(get_project_record(folders, "unrooted").value()->viewport_json, "{}");
}

// The row takes the change whatever the file; a file the change could not reach is named in the reply.
TEST_F(UpdateProject, ProjectFileProblemsAreWarningsAndTheReplyNamesTheFile) {
    save_rooted();
    struct Case {
        const char* name;
        std::string content;
        std::string written;  // the file afterwards
        std::string warning;  // empty: none, and the reply is null
    };
    // The column in a reader's message counts from one: in "{oops" the "o" is character 2, in "{}
    // x" the "x" is character 4. For the repeated key only one "name" survives and takes the new
    // value; the category is added as null, while other members the file lacks, such as updatedAt,
    // are not filled in.
    const Case cases[] = {
        {"not JSON", "{oops", "{oops",
         "project.json 读取失败，跳过元信息同步: key must be a string at line 1 column 2"},
        {"trailing text", "{} x", "{} x",
         "project.json 读取失败，跳过元信息同步: trailing characters at line 1 column 4"},
        {"an array is written back unchanged", "[1,{\"b\":2,\"a\":1}]",
         "[\n  1,\n  {\n    \"a\": 1,\n    \"b\": 2\n  }\n]", ""},
        {"a repeated key is written once", R"({"name":"x","name":"y","id":"p1"})",
         "{\n  \"category\": null,\n  \"id\": \"p1\",\n  \"name\": \"new\"\n}", ""},
    };
    // The cases share one row and run in order. The array case follows two damaged files and still
    // expects its array back, so a damaged file must not mark the project as one whose file is due
    // to be written whole: a marked project has an array replaced by the full record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(project_file(), c.content);
        test_support::LogCapture logs;
        auto reply = update_project_meta_record(folders, "p1", "new", std::nullopt, 1);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(row().name, "new");
        // A damaged file is left byte for byte as it was, so whatever the user can still rescue
        // from it is not overwritten.
        EXPECT_EQ(test_support::read_file(project_file()), c.written);
        auto warnings = logs.messages(logging::Level::Warn);
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        if (c.warning.empty()) {
            // The reply has two levels: the outer result says that the update succeeded, the inner
            // optional names a file left behind. Null inside a success means row and file both
            // took the change.
            EXPECT_EQ(*reply, std::nullopt);
        } else {
            ASSERT_TRUE(*reply);
            EXPECT_EQ((*reply)->file, project_file().string());
            EXPECT_EQ((*reply)->why, FileLeftBehind::Why::Damaged);
            EXPECT_EQ(json::Value::parse(to_json_text(**reply)),
                      json::Value({{"fileNotUpdated", project_file().string()},
                                   {"why", "damaged"},
                                   {"detail", c.warning.substr(c.warning.find(": ") + 2)}}));
        }
    }

    // A missing file is no problem and is not created.
    std::filesystem::remove(project_file());
    // This capture stays open to the end of the test. The comic update must log nothing, so the
    // single warning expected at the end can only come from the script update.
    test_support::LogCapture logs;
    ASSERT_TRUE(update_project_comic_binding(folders, "p1", "c", "d"));
    EXPECT_FALSE(std::filesystem::exists(project_file()));
    EXPECT_TRUE(logs.messages(logging::Level::Warn).empty());

    // A folder in the file's place: the row is updated, the read warning logged.
    std::filesystem::create_directories(project_file() / "taken");
    // Creating the child "taken" made project.json itself a directory, so opening it succeeds or
    // fails as the system decides but reading it gives error 21. The binding must reach the row
    // regardless.
    ASSERT_TRUE(update_project_script_binding(folders, "p1", "s", "d"));
    EXPECT_EQ(row().script_project_name, "s");
    // The message names the step that was skipped, here the script binding, where the metadata
    // update uses other words for the same read failure.
    EXPECT_EQ(logs.messages(logging::Level::Warn),
              std::vector<std::string>{"project.json 读取失败，跳过剧本绑定同步: Is a directory (os error 21)"});
}

// A file too large for the disk's room stands for any file that cannot take an update: the update still
// succeeds and the project reads back from its row; the next update the file takes writes it whole (its
// older canvas values and all), and from then on the file is read again.
TEST_F(UpdateProject, AFileThatCouldNotTakeAnUpdateLagsUntilWrittenWhole) {
    auto record = save_rooted();
    auto padded = file_value();
    // The padding makes the file larger than 400 KiB, above the 300 KiB limit set below. It has to
    // be written before the limit applies, and since an update rewrites the file with its unknown
    // members, the update's own write then runs into the limit.
    padded["zPadding"] = std::string(400 * 1024, 'p');
    test_support::write_file(project_file(), padded.dump(2));
    // The expected record is changed alongside the update, so the whole record can be compared
    // later and not just the viewport.
    record.viewport_json = R"({"zoom":3})";
    {
        // The limit and the capture live only in this block. The limit has to be gone before the
        // metadata update further down, which is expected to write the file.
        test_support::FileSizeLimit limit(300 * 1024);
        test_support::LogCapture logs;
        auto reply = update_project_viewport_record(folders, "p1", record.viewport_json);
        // Both levels are needed: the update succeeded, and its reply does name a file. Testing
        // only the first would also accept an update that left nothing behind.
        ASSERT_TRUE(reply && *reply);
        EXPECT_EQ((*reply)->why, FileLeftBehind::Why::Unwritten);
        EXPECT_EQ((*reply)->detail, "File too large (os error 27)");
        EXPECT_EQ(logs.messages(logging::Level::Warn),
                  std::vector<std::string>{"project.json 视口同步失败（数据库已更新）: File too large (os error 27)"});
    }
    // While the file lags, the project must be read from its row, or the new viewport would seem
    // lost. The file still parses and holds the old viewport, so the failed write neither cut it
    // short nor emptied it.
    EXPECT_EQ(get_project_record(folders, "p1").value(), record);
    EXPECT_EQ(file_value()["viewportJson"], R"({"x":0,"y":0,"zoom":1})");

    // Only the metadata is updated now, yet the file must come out equal to the full record, with
    // the viewport {"zoom":3} that it missed before. A write limited to the metadata members would
    // leave the old viewport in place.
    record.name = "renamed";
    ASSERT_TRUE(update_project_meta_record(folders, "p1", "renamed", std::nullopt, record.updated_at));
    EXPECT_EQ(deserialize_project_record(test_support::read_file(project_file())).value(), record);
    // A row in this table marks a project whose file is behind. It has to go once the file is
    // written whole, so that reading may turn to the file again.
    EXPECT_TRUE(texts("SELECT project_id FROM unconfirmed_project_files").empty());
    EXPECT_EQ(get_project_record(folders, "p1").value(), record);
}

// A file that lagged behind its row takes the row whole at the next update: set into the object it holds,
// whose members of its own stay; written as a save writes it where there is no object to keep.
TEST_F(UpdateProject, AFileWrittenWholeKeepsTheMembersOfItsOwn) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        bool keeps_own_member;
    };
    const Case cases[] = {
        {"an object with a member of its own", R"({"id": "p1", "zNotes": {"todo": ["cut"]}, "name": "older"})", true},
        {"not JSON", "{\"id\": ", false},
        {"an array", "[1, 2]", false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case saves the project again under the same id, then removes the file, so that
        // nothing of the previous case's file or name carries over.
        auto record = save_rooted();
        std::filesystem::remove(project_file());
        if (c.file)
            test_support::write_file(project_file(), *c.file);
        // As an update whose file could not take it leaves the row.
        exec("INSERT OR REPLACE INTO unconfirmed_project_files (project_id, token) VALUES ('p1', 1)");
        record.name = "renamed";
        // The record's own time is passed along, so the row differs from the saved record in its
        // name alone and the expected text can be built from that record.
        ASSERT_TRUE(update_project_meta_record(folders, "p1", "renamed", std::nullopt, record.updated_at));
        if (c.keeps_own_member) {
            // The expected object is the full record with the foreign member added: "older" gives
            // way to "renamed", members the file lacked are filled in, and zNotes stays.
            auto expected = json::Value::parse(serialize_project_json(record));
            // The inner braces around one string make the array ["cut"], the same value as in the
            // file's text.
            expected["zNotes"] = {{"todo", {"cut"}}};
            EXPECT_EQ(test_support::read_file(project_file()), json::to_pretty(expected));
        } else {
            // With no object to keep, the text must equal that of an ordinary save. This includes
            // the case without a file: a project marked as behind gets its file created, whereas
            // an update of an unmarked project leaves a missing file missing.
            EXPECT_EQ(test_support::read_file(project_file()), serialize_project_json(record));
        }
        EXPECT_TRUE(texts("SELECT project_id FROM unconfirmed_project_files").empty());
    }
}

// An update of an id without a row counts as success and must not insert one. The checks on the
// calls only say that no error came back; the table contents and the untouched record "other"
// prove that nothing changed.
TEST_F(UpdateProject, UnknownIdChangesNothing) {
    ASSERT_TRUE(upsert_project_record(folders, make_record("other")));
    EXPECT_TRUE(update_project_meta_record(folders, "nobody", "n", "c", 1));
    EXPECT_TRUE(update_project_script_binding(folders, "nobody", "n", "d"));
    EXPECT_TRUE(update_project_comic_binding(folders, "nobody", "n", "d"));
    EXPECT_TRUE(update_project_viewport_record(folders, "nobody", "{}"));
    EXPECT_EQ(texts("SELECT id FROM projects"), std::multiset<std::string>{"other"});
    EXPECT_EQ(get_project_record(folders, "other").value(), make_record("other"));
}

TEST_F(UpdateProject, RootedRowWithAnUnsafeIdIsRefusedBeforeAnyWrite) {
    // Rows written by older versions may carry any id; joined to a root path it must stay inside it.
    ASSERT_TRUE(upsert_project_record(folders, make_record("..")));
    // The root path is put in by SQL, after the save, to build the row in question. It needs no
    // WHERE because the table holds a single row. Joined to that root, ".." would lead to the
    // parent folder, so project.json would be sought beside the root and not inside it.
    exec(fmt::format("UPDATE projects SET root_path = '{}'", root().string()).c_str());
    auto updated = update_project_meta_record(folders, "..", "changed", std::nullopt, 1);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("invalid project id \"..\"")) << updated.error();
    // The old name shows that the id is checked before the row is written; checking it only when
    // the file's turn comes would leave the row changed under an error reply.
    EXPECT_EQ(texts("SELECT name FROM projects"), std::multiset<std::string>{"Project"});
}

}  // namespace
