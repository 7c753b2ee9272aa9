// The SQLite wrapper: strict column reading, parameters bound as values, transactions that roll back
// whatever their scope leaves open.
#include "core/sqlite.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

sqlite::Connection open_in(const test_support::TempDir& dir) {
    auto db = sqlite::Connection::open(dir / "t.db");
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
}

TEST(Sqlite, ColumnsAreReadOnlyAsTheirStorageClass) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t (a, b, c); INSERT INTO t VALUES ('text', 5, NULL), (2.5, '7', x'00');"));
    auto query = db.prepare("SELECT a, b, c FROM t ORDER BY rowid");
    ASSERT_TRUE(query);

    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), "text");
    EXPECT_EQ(query->column_i64(1).value(), 5);
    EXPECT_EQ(query->column_optional_text(2).value(), std::nullopt);
    EXPECT_EQ(query->column_i64(0).error(), "Invalid column type Text at index: 0, name: a");
    EXPECT_EQ(query->column_text(1).error(), "Invalid column type Integer at index: 1, name: b");
    EXPECT_EQ(query->column_text(2).error(), "Invalid column type Null at index: 2, name: c");

    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).error(), "Invalid column type Real at index: 0, name: a");
    EXPECT_EQ(query->column_i64(1).error(), "Invalid column type Text at index: 1, name: b");
    EXPECT_EQ(query->column_optional_text(2).error(), "Invalid column type Blob at index: 2, name: c");
    EXPECT_FALSE(query->step().value());
}

TEST(Sqlite, ParametersAreValuesNeverSql) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT)"));
    const std::string hostile = "x'); DROP TABLE t; --";
    auto insert = db.prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert->bind(1, std::string_view(hostile)));
    ASSERT_TRUE(insert->run());
    auto query = db.prepare("SELECT v FROM t");
    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), hostile);
}

TEST(Sqlite, ErrorsAreTheDatabaseMessage) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    EXPECT_EQ(db.prepare("SELECT * FROM missing").error(), "no such table: missing");
    EXPECT_EQ(db.exec("NOT SQL").error(), "near \"NOT\": syntax error");
    test_support::write_file(dir / "junk.db", std::string(4096, 'j'));
    auto junk = sqlite::Connection::open(dir / "junk.db");
    ASSERT_TRUE(junk);  // SQLite reads the header lazily
    EXPECT_EQ(junk->exec("PRAGMA journal_mode = 'WAL'").error(), "file is not a database");
    EXPECT_EQ(sqlite::Connection::open(dir / "no" / "such" / "x.db").error(), "unable to open database file");
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
    {
        auto transaction = sqlite::Transaction::begin(db);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
        EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_FALSE(db.in_transaction());
    {
        auto transaction = sqlite::Transaction::begin(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
        ASSERT_TRUE(transaction->commit());
    }
    auto query = db.prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), "2");
}

}  // namespace
