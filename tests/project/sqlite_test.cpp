// The SQLite wrapper: strict column reading, parameters bound as values, transactions that roll back
// whatever their scope leaves open, and reading a file as it lies where no write can be made.
#include "core/sqlite.h"

#include <gtest/gtest.h>

#include "support/small_mount.h"
#include "support/temp_dir.h"

namespace {

// The connection is moved out of the result and belongs to the caller. Callers declare the
// directory first, so locals unwinding in reverse order destroy the connection before the
// directory it lives in.
sqlite::Connection open_in(const test_support::TempDir& dir) {
    auto db = sqlite::Connection::open(dir / "t.db");
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
}

TEST(Sqlite, ColumnsAreReadOnlyAsTheirStorageClass) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    // The columns are declared without a type, so SQLite applies no conversion and each value
    // keeps the class it was written with. Under an INTEGER column b, '7' would be stored as the
    // number 7 and the mismatch expected in the second row would not arise.
    ASSERT_TRUE(db.exec("CREATE TABLE t (a, b, c); INSERT INTO t VALUES ('text', 5, NULL), (2.5, '7', x'00');"));
    auto query = db.prepare("SELECT a, b, c FROM t ORDER BY rowid");
    ASSERT_TRUE(query);

    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), "text");
    EXPECT_EQ(query->column_i64(1).value(), 5);
    EXPECT_EQ(query->column_optional_text(2).value(), std::nullopt);
    // These reads hit the same row as the successful ones above: a column may be read more than
    // once, and a refused read does not disturb the statement, which still steps to the second row
    // afterwards.
    EXPECT_EQ(query->column_i64(0).error(), "Invalid column type Text at index: 0, name: a");
    EXPECT_EQ(query->column_text(1).error(), "Invalid column type Integer at index: 1, name: b");
    EXPECT_EQ(query->column_text(2).error(), "Invalid column type Null at index: 2, name: c");

    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).error(), "Invalid column type Real at index: 0, name: a");
    EXPECT_EQ(query->column_i64(1).error(), "Invalid column type Text at index: 1, name: b");
    // Optional covers NULL only. The blob x'00' is an error, not nullopt, so a wrong type is not
    // mistaken for an absent value.
    EXPECT_EQ(query->column_optional_text(2).error(), "Invalid column type Blob at index: 2, name: c");
    // Running out of rows is a successful step holding false, distinct from a step that failed.
    EXPECT_FALSE(query->step().value());
}

TEST(Sqlite, ParametersAreValuesNeverSql) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT)"));
    const std::string hostile = "x'); DROP TABLE t; --";
    auto insert = db.prepare("INSERT INTO t (v) VALUES (?1)");
    // Pasted into the SQL text, the quote after x would close the literal and let DROP TABLE run.
    // Parameters count from 1, while columns count from 0.
    ASSERT_TRUE(insert->bind(1, std::string_view(hostile)));
    ASSERT_TRUE(insert->run());
    auto query = db.prepare("SELECT v FROM t");
    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), hostile);
}

TEST(Sqlite, ErrorsAreTheDatabaseMessage) {
    test_support::TempDir dir;
    auto db = open_in(dir);
    // Table names are resolved when the statement is compiled, so the error comes from prepare,
    // before any step.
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
        // The inner braces set the transaction's lifetime. This one reaches the end of its scope
        // without a commit, so its destructor must undo the insert of 1; the next one commits 2.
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
    // Had the first insert survived, this would give both values instead of "2" alone.
    auto query = db.prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(query->step().value());
    EXPECT_EQ(query->column_text(0).value(), "2");
}

namespace fs = std::filesystem;

// Gives the ids joined by commas, or the error text in their place, so that a failed prepare or
// step shows up in the caller's comparison.
std::string rows_of(const sqlite::Connection& db) {
    auto query = db.prepare("SELECT group_concat(id) FROM (SELECT id FROM t ORDER BY id)");
    if (!query)
        return query.error();
    auto row = query->step();
    if (!row)
        return row.error();
    // The first value_or covers a failed column read, the second a NULL, which group_concat yields
    // when there are no rows; both become "".
    return query->column_optional_text(0).value_or(std::nullopt).value_or("");
}

// The states a WAL file is found in: closed cleanly (no log), after a crash (its last commit only in the
// log, with the log's shared index), and a log copied without its index.
enum class Left { Clean, Crash, CrashWithoutIndex };

void make_database(const fs::path& folder, Left left) {
    test_support::TempDir scratch;
    const fs::path file = scratch / "t.db";
    auto db = sqlite::Connection::open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode = 'WAL'; CREATE TABLE t (id TEXT); INSERT INTO t VALUES ('a');"));
    // The checkpoint moves 'a' into t.db and empties the log; with automatic checkpoints off, 'b'
    // then stays in t.db-wal until one is asked for. The main file alone therefore reads "a", and
    // the file with its log "a,b".
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0;"));
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES ('b')"));
    std::vector<std::string> names = {"t.db"};
    if (left != Left::Clean)
        names.push_back("t.db-wal");
    if (left == Left::Crash)
        names.push_back("t.db-shm");
    for (const auto& name : names)  // copied while the connection still holds the log: a crash
        fs::copy_file(scratch / name, folder / name);
    // The loop has already copied t.db holding only 'a', hence overwrite_existing. The file's
    // header still marks it as WAL although no log lies beside it.
    if (left == Left::Clean) {  // the last commit checkpointed, as a clean close leaves it
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        fs::copy_file(scratch / "t.db", folder / "t.db", fs::copy_options::overwrite_existing);
    }
}

TEST(Sqlite, OpenToReadReadsWhatTheFolderHoldsWithoutWritingIt) {
    struct Case {
        const char* name;
        Left left;
        bool full;         // else read-only
        const char* rows;  // nullptr: refused
    };
    const Case cases[] = {
        {"clean, read-only folder", Left::Clean, false, "a,b"},
        {"clean, full disk", Left::Clean, true, "a,b"},
        {"crash, read-only folder", Left::Crash, false, "a,b"},
        {"crash, full disk", Left::Crash, true, "a,b"},
        // The file alone would lack 'b': refused rather than shown without it.
        {"log without its index, read-only folder", Left::CrashWithoutIndex, false, nullptr},
        {"log without its index, full disk", Left::CrashWithoutIndex, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::SmallMount mount;
        SKIP_WITHOUT_MOUNT(mount);
        // The database has to be laid down before the mount is filled or made read-only, since
        // nothing could be copied in afterwards.
        make_database(mount.path(), c.left);
        const std::string before = test_support::read_file(mount / "t.db");
        if (c.full)
            mount.fill();
        else
            ASSERT_TRUE(mount.read_only()) << mount.failure();
        if (c.left == Left::Clean) {  // where the usual opening cannot set its log up
            auto usual = sqlite::Connection::open(mount / "t.db");
            EXPECT_FALSE(usual && usual->exec("PRAGMA journal_mode = 'WAL'"));
        }

        auto db = sqlite::Connection::open_to_read(mount / "t.db");
        if (!c.rows) {
            EXPECT_FALSE(db);
        } else {
            ASSERT_TRUE(db) << db.error();
            EXPECT_EQ(rows_of(*db), c.rows);
            // The same message is expected on the full disk, where the file system still accepts
            // writes: the refusal comes from the connection being read-only, not from lack of
            // space.
            EXPECT_EQ(db->exec("INSERT INTO t VALUES ('c')").error(), "attempt to write a readonly database");
        }
        // Checked for refused openings too: a failed attempt must leave the main file byte for
        // byte as it was.
        EXPECT_EQ(test_support::read_file(mount / "t.db"), before);
    }
    EXPECT_FALSE(sqlite::Connection::open_to_read("/no/such/folder/t.db"));
}

TEST(Sqlite, AnIoErrorNamesTheSystemsReason) {
    test_support::SmallMount mount;
    SKIP_WITHOUT_MOUNT(mount);
    make_database(mount.path(), Left::Clean);
    mount.fill();
    auto db = sqlite::Connection::open(mount / "t.db");
    ASSERT_TRUE(db);
    // SQLite's own message ends at "disk I/O error"; the rest is the operating system's error,
    // which tells a full disk from other I/O failures.
    EXPECT_EQ(db->exec("PRAGMA journal_mode = 'WAL'").error(), "disk I/O error: No space left on device (os error 28)");
}

}  // namespace
