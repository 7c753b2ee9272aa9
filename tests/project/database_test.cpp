// Opening projects.db: first start, migration of an older `projects` layout, and opener failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project_fixture.h"

namespace {

using namespace project_test;
using commands::project_state::open_projects_db;

// SQLite keeps this counter in the database file and raises it with each schema change, such as
// CREATE TABLE or ALTER TABLE. Two equal readings therefore mean that nothing in between altered
// the schema.
std::int64_t schema_version(const sqlite::Connection& db) {
    auto query = db.prepare("PRAGMA schema_version");
    EXPECT_TRUE(query && query->step().value_or(false));
    return query->column_i64(0).value();
}

class ProjectDatabase : public StoreTest {};

TEST_F(ProjectDatabase, FirstOpenCreatesPrivateFolderTablesAndIndexes) {
    auto db = open();
    struct stat info {};
    ASSERT_EQ(::stat(folders.app_data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The name filter drops SQLite's own entries, such as the automatic index behind a TEXT
    // primary key. The multiset ignores row order but still notices a duplicate.
    EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%'"),
              (std::multiset<std::string>{"projects", "project_image_refs", "unconfirmed_project_files",
                                          "idx_projects_updated_at", "idx_project_image_refs_path"}));
    EXPECT_EQ(texts("PRAGMA journal_mode"), std::multiset<std::string>{"wal"});
    // Joining the names in table order pins the order as well as the set. A migrated table has
    // another order, as the next test shows.
    auto columns = db.prepare("SELECT group_concat(name, ',') FROM pragma_table_info('projects')");
    ASSERT_TRUE(columns->step().value());
    EXPECT_EQ(columns->column_text(0).value(),
              "id,name,created_at,updated_at,node_count,root_path,category,script_project_name,script_project_dir,"
              "comic_project_name,comic_project_dir,nodes_json,edges_json,viewport_json,history_json");
}

TEST_F(ProjectDatabase, OlderLayoutGainsMissingColumnsOnceAndRowsSurvive) {
    std::filesystem::create_directories(folders.app_data);
    {
        // Opened directly, because open() would create the current layout. The scope closes this
        // connection before the migration runs.
        auto old = sqlite::Connection::open(database());
        // This layout lacks node_count, category and comic_project_dir; the twelve values fill its
        // twelve columns.
        ASSERT_TRUE(old->exec(
            "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, root_path TEXT, script_project_name TEXT, script_project_dir TEXT, "
            "comic_project_name TEXT, nodes_json TEXT NOT NULL, edges_json TEXT NOT NULL, "
            "viewport_json TEXT NOT NULL, history_json TEXT NOT NULL);"
            "INSERT INTO projects VALUES ('old', 'Old', 1, 2, NULL, NULL, NULL, NULL, '[]', '[]', '{}', '{}');"));
    }
    std::int64_t after_first = 0;
    {
        auto db = open();
        // Taken after the migration, so the count already includes the added columns.
        after_first = schema_version(db);
        auto row = db.prepare(
            "SELECT node_count, category IS NULL, comic_project_dir IS NULL, "
            "(SELECT group_concat(name, ',') FROM pragma_table_info('projects')) FROM projects");
        ASSERT_TRUE(row->step().value());
        // The row predates node_count and reads 0 there, while the other two added columns read
        // NULL.
        EXPECT_EQ(row->column_i64(0).value(), 0);
        EXPECT_EQ(row->column_i64(1).value(), 1);
        EXPECT_EQ(row->column_i64(2).value(), 1);
        // Added at the end, in table order.
        EXPECT_EQ(row->column_text(3).value(),
                  "id,name,created_at,updated_at,root_path,script_project_name,script_project_dir,comic_project_name,"
                  "nodes_json,edges_json,viewport_json,history_json,node_count,category,comic_project_dir");
    }
    EXPECT_EQ(schema_version(open()), after_first);  // the second open changes nothing
}

TEST_F(ProjectDatabase, OpenerFailuresCarryTheirStep) {
    test_support::write_file(database(), std::string(8192, 'x'));
    EXPECT_EQ(open_projects_db(folders).error(), "Failed to set journal_mode=WAL: file is not a database");

    // The parent of appdata is a regular file, so creating the folder fails with ENOTDIR, 20 on
    // Linux.
    StoreFolders under_a_file{temp.path() / "file" / "appdata", {}};
    test_support::write_file(temp.path() / "file", "a file where a folder must go");
    EXPECT_EQ(open_projects_db(under_a_file).error(), "Failed to create app data dir: Not a directory (os error 20)");

    StoreFolders unresolved{};
    EXPECT_EQ(open_projects_db(unresolved).error(),
              "Failed to resolve app data dir: no application data folder is known");
}

}  // namespace
