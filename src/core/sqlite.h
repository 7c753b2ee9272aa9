// The one thin wrapper around the SQLite C API: connections and prepared statements owned by RAII
// handles, values only ever reach SQL as bound parameters, errors come back as the database's own
// message. Column readers are strict: a value of another storage class than asked for is an error,
// never converted.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace sqlite {

struct OpenOptions {
    // Read and write, created when missing, URI names accepted, no per-connection mutex (a connection
    // stays on the thread that opened it), extended result codes.
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    std::chrono::milliseconds busy_timeout{5000};
};

class Statement;
class Connection;

// For a command that only reads: the connection its usual opening made, or, where that failed (a full
// disk, a folder that cannot be written), `file` opened to read as it lies (Connection::open_to_read),
// with the usual opening's failure logged under `log_target`. When neither opens, the usual opening's
// error, which names the step that failed.
Result<Connection> or_open_to_read(Result<Connection> usual, const std::filesystem::path& file,
                                   std::string_view log_target);

// `error` about `file`, followed by why nothing can be written beside it when the system says so (a
// read-only folder, a full disk) and the error names no system reason yet: the database's own words for
// those ("unable to open database file", "database or disk is full") do not tell them apart.
std::string with_folder_reason(std::string error, const std::filesystem::path& file);

class Connection {
  public:
    // Opens the file and sets the busy timeout. The error is the database's message.
    static Result<Connection> open(const std::filesystem::path& file, const OpenOptions& options = {});

    // Opens an existing file only to read it as it lies, for a reader whose normal opening could not set
    // up its write-ahead log (a full disk, a read-only folder): read-only with the log as it stands, and
    // where the log's shared index cannot be made either and no log waits to be read, the file alone,
    // taken as unchanging. Nothing is written, nothing is created. The error is the read-only opening's.
    static Result<Connection> open_to_read(const std::filesystem::path& file);

    // Runs one or more statements that take no parameters (schema, pragmas); rows are ignored.
    Status exec(const char* sql) const;
    Result<Statement> prepare(std::string_view sql) const;
    // Whether the database holds a table of this name: one opened to read as it lies may predate a
    // table its writers make on first use, and a table never made holds no rows.
    Result<bool> has_table(std::string_view name) const;
    Status set_busy_timeout(std::chrono::milliseconds timeout) const;

    // True while an explicit transaction is open.
    bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
    // The message and extended code of the last failure on this connection.
    std::string last_error() const;
    int last_extended_code() const { return sqlite3_extended_errcode(db_.get()); }

    sqlite3* raw() const { return db_.get(); }

  private:
    using Handle = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
    explicit Connection(Handle db) : db_(std::move(db)) {}
    Handle db_;
};

// A prepared statement. Bind indexes and column indexes are those of SQLite (binds from 1, columns
// from 0). Bound texts are copied by SQLite, so the caller's buffers need not outlive the binding.
class Statement {
  public:
    Status bind(int index, std::string_view text);
    Status bind(int index, std::int64_t value);
    Status bind(int index, const std::optional<std::string>& text);  // absent binds NULL
    Status bind_null(int index);

    // Takes the next row: true when one is there, false when the statement is done.
    Result<bool> step();
    // Steps until done, for statements that return no rows of interest.
    Status run();
    // Clears the bindings' effect of the last run so that the statement can run again.
    void reset();

    Result<std::string> column_text(int index) const;
    // The same text without a copy, valid until the next step, reset or end of the statement.
    Result<std::string_view> column_text_view(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    Result<std::int64_t> column_i64(int index) const;

  private:
    friend class Connection;
    using Handle = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
    Statement(sqlite3* db, Handle stmt) : db_(db), stmt_(std::move(stmt)) {}
    Status check_bind(int rc) const;
    std::string column_type_error(int index, int found) const;

    sqlite3* db_;
    Handle stmt_;
};

// An explicit transaction, begun by begin() and ended by commit(). Whatever path leaves its scope
// while the connection is still inside a transaction (a failed step, a failed commit) rolls it back,
// ignoring a failure of the rollback itself, so a failure leaves the database as it was.
class Transaction {
  public:
    static Result<Transaction> begin(const Connection& connection, const char* begin_sql = "BEGIN DEFERRED");
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

  private:
    explicit Transaction(const Connection* connection) : connection_(connection) {}
    const Connection* connection_;
};

}  // namespace sqlite
