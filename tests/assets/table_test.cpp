// The asset table: reading the `asset` argument, the open sequence, saving, listing, reading, deleting.
#include "commands/assets/table.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"
#include "core/json/parse.h"

namespace {

using namespace commands::assets;

// The parameters take updated_at before created_at, while the record stores them the other way
// round. asset("c", "p1", 2000, 5) is therefore updated at 2000 and created at 5.
AssetRecord asset(std::string id, std::string project, std::int64_t updated_at, std::int64_t created_at = 1) {
    return {std::move(id), std::move(project), "image", "Name", R"({"fileRef":"asset:p/x"})", created_at, updated_at};
}

class AssetTable : public asset_test::AssetTest {
  protected:
    // Keeps the order the listing returned, so a comparison with a vector checks sorting too. A
    // failed listing throws from value() and fails the test.
    std::vector<std::string> ids(const std::string& project) const {
        std::vector<std::string> out;
        auto rows = list_project_assets(folders, project).value();
        for (const auto& row : rows)
            out.push_back(row.id);
        return out;
    }
};

// A record can be read from an object with named fields or from an array by position. Extra object
// keys are ignored, but an array must have exactly 7 elements.
TEST(AssetRecordReader, Table) {
    struct Case {
        const char* name;
        std::string json;
        std::string expected;  // "ok" or the reader's message
    };
    // The four text fields without braces, so each row can add just the fields it is about.
    const std::string texts = R"("id":"a","projectId":"p","type":"t","name":"n")";
    // Rows 0 and 2 are compared with each other after the loop and must stay at those positions
    // with equal values.
    const Case cases[] = {
        {"object", "{" + texts + R"(,"dataJson":"{}","createdAt":1,"updatedAt":2})", "ok"},
        {"extra keys", "{" + texts + R"(,"dataJson":"x","createdAt":1,"updatedAt":2,"more":[1]})", "ok"},
        {"array form", R"(["a","p","t","n","{}",1,2])", "ok"},
        {"missing dataJson", "{" + texts + R"(,"createdAt":1,"updatedAt":2})", "missing field `dataJson`"},
        {"dataJson as object", "{" + texts + R"(,"dataJson":{},"createdAt":1,"updatedAt":2})",
         "invalid type: map, expected a string"},
        {"fraction as time", "{" + texts + R"(,"dataJson":"","createdAt":1.5,"updatedAt":2})",
         "invalid type: floating point `1.5`, expected i64"},
        {"text as time", "{" + texts + R"(,"dataJson":"","createdAt":1,"updatedAt":"2"})",
         R"(invalid type: string "2", expected i64)"},
        {"null text", R"({"id":null,"projectId":"p","type":"t","name":"n","dataJson":"","createdAt":1,"updatedAt":2})",
         "invalid type: null, expected a string"},
        {"short array", R"(["a","p","t","n","{}",1])", "invalid length 6, expected struct AssetRecord with 7 elements"},
        {"long array", R"(["a","p","t","n","{}",1,2,3])", "invalid length 8, expected fewer elements in array"},
        {"number", "5", "invalid type: integer `5`, expected struct AssetRecord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = asset_record_from_value(json::parse(c.json).value());
        EXPECT_EQ(record ? "ok" : record.error(), c.expected);
    }
    // Both forms read the same record.
    EXPECT_EQ(asset_record_from_value(json::parse(cases[0].json).value()),
              asset_record_from_value(json::parse(cases[2].json).value()));
    // dataJson is written as a string with escaped quotes, not as a nested object. The reader
    // likewise refuses an object there.
    EXPECT_EQ(to_json_text(asset("a", "p", 2)),
              R"({"id":"a","projectId":"p","type":"image","name":"Name","dataJson":"{\"fileRef\":\"asset:p/x\"}",)"
              R"("createdAt":1,"updatedAt":2})");
}

// open() is deliberately not called, so the application data folder does not exist. Reads and
// deletes must fail just as the write does, instead of making an empty database.
TEST_F(AssetTable, NoApplicationDataFolderCreatesNothing) {
    const std::string failure = "Failed to open SQLite DB: unable to open database file";
    EXPECT_EQ(upsert_asset(folders, asset("a", "p", 1)).error(), failure);
    EXPECT_EQ(list_project_assets(folders, "p").error(), failure);
    EXPECT_EQ(get_asset(folders, "a").error(), failure);
    EXPECT_EQ(delete_asset(folders, "a").error(), failure);
    EXPECT_EQ(delete_project_assets(folders, "p").error(), failure);
    EXPECT_FALSE(std::filesystem::exists(folders.app_data));
    // Empty folders give a different message: there is no path to try at all, so the failure comes
    // before SQLite is asked to open anything.
    EXPECT_EQ(upsert_asset({}, asset("a", "p", 1)).error(),
              "Failed to resolve app data dir: no application data folder is known");
}

TEST_F(AssetTable, OpenCreatesTheTableAndIndexesOnly) {
    open();
    // The fixture's open() has already run, and opening the asset table on top of it must succeed.
    ASSERT_TRUE(open_assets_db(folders));
    // The second condition leaves out SQLite's own automatic indexes, whose names also contain the
    // table name.
    EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE name LIKE '%asset%' AND name NOT LIKE 'sqlite_%'"),
              (std::multiset<std::string>{"assets", "idx_assets_project_id", "idx_assets_updated_at"}));
    // WAL mode is kept in the database file, so a later connection still reports it.
    EXPECT_EQ(texts("PRAGMA journal_mode"), std::multiset<std::string>{"wal"});
}

// The update times give b (3000), c (2000), a (1000). Newest creation first would give a, c, b,
// and the order of writing a, b, c, so the expected list fits the update time alone.
TEST_F(AssetTable, RoundTripNewestFirstPerProject) {
    open();
    EXPECT_EQ(list_project_assets(folders, "p1").value(), std::vector<AssetRecord>{});
    EXPECT_EQ(get_asset(folders, "a").value(), std::nullopt);
    // Creation times and the order of writing do not decide the order.
    for (auto [id, updated, created] : {std::tuple{"a", 1000, 9}, {"b", 3000, 1}, {"c", 2000, 5}})
        ASSERT_TRUE(upsert_asset(folders, asset(id, "p1", updated, created)));
    ASSERT_TRUE(upsert_asset(folders, asset("other", "p2", 5000)));
    // Empty texts and a document that is not JSON are kept as they are.
    AssetRecord odd{"", "p1", "", "", "not json {", 0, 500};
    ASSERT_TRUE(upsert_asset(folders, odd));
    // The record with the empty id comes last because it was updated at 500. "other" is missing
    // because it belongs to p2.
    EXPECT_EQ(ids("p1"), (std::vector<std::string>{"b", "c", "a", ""}));
    EXPECT_EQ(get_asset(folders, "c").value(), asset("c", "p1", 2000, 5));
    EXPECT_EQ(get_asset(folders, "").value(), odd);

    // Saving an id again replaces every column: the project moves, the creation time is the new one.
    ASSERT_TRUE(upsert_asset(folders, asset("a", "p2", 4000, 77)));
    EXPECT_EQ(ids("p1"), (std::vector<std::string>{"b", "c", ""}));
    // "a" was saved again with 4000 and now sorts behind "other" with 5000, so the move uses the
    // new update time.
    EXPECT_EQ(ids("p2"), (std::vector<std::string>{"other", "a"}));
    EXPECT_EQ(get_asset(folders, "a").value(), asset("a", "p2", 4000, 77));

    ASSERT_TRUE(delete_asset(folders, "b"));
    // Deleting an id that is already gone, or that was never there, counts as success.
    ASSERT_TRUE(delete_asset(folders, "b"));
    ASSERT_TRUE(delete_asset(folders, "missing"));
    EXPECT_EQ(ids("p1"), (std::vector<std::string>{"c", ""}));
    ASSERT_TRUE(delete_project_assets(folders, "p2"));
    EXPECT_EQ(ids("p2"), std::vector<std::string>{});
    // Clearing p2 must leave the rows of p1 alone, including the one with an empty id.
    EXPECT_EQ(ids("p1"), (std::vector<std::string>{"c", ""}));
}

// Deleting the asset rows of a project touches neither the projects table nor the stored files.
// Whoever wants the files gone has to remove them separately.
TEST_F(AssetTable, DeletingAProjectsAssetsLeavesItsRowAndFiles) {
    add_project("p1", std::nullopt);
    test_support::write_file(fallback_assets("p1") / "f.png", "png");
    ASSERT_TRUE(upsert_asset(folders, asset("a", "p1", 1)));
    ASSERT_TRUE(delete_project_assets(folders, "p1"));
    EXPECT_EQ(texts("SELECT id FROM projects"), std::multiset<std::string>{"p1"});
    EXPECT_TRUE(std::filesystem::exists(fallback_assets("p1") / "f.png"));
}

TEST_F(AssetTable, RowsOfAnotherKindFailTheWholeRead) {
    open();
    ASSERT_TRUE(upsert_asset(folders, asset("good", "p", 2)));
    // SQLite stores the text 'soon' in the time column although a number belongs there. The column
    // index counts from 0, so created_at, the sixth column, is reported as 5.
    exec("INSERT INTO assets VALUES ('bad', 'p', 't', 'n', '{}', 'soon', 1)");
    const std::string reason = "Invalid column type Text at index: 5, name: created_at";
    // One unreadable row fails the listing as a whole. The good row is not returned on its own, so
    // a caller cannot mistake a partial list for a complete one.
    EXPECT_EQ(list_project_assets(folders, "p").error(), "Failed to decode asset row: " + reason);
    EXPECT_EQ(get_asset(folders, "bad").error(), "Failed to load asset: " + reason);
    // Reading by id looks at the wanted row alone, so the broken neighbour does no harm.
    EXPECT_TRUE(get_asset(folders, "good").value());
}

}  // namespace
