/*
 * Opens SQLite databases, runs statements on them and returns failures as message text. A
 * connection prepares statements, which are bound, stepped and then read column by column; a
 * transaction points to its connection and rolls back when destroyed while still open. When the
 * usual open fails, the file can be tried read-only, then as an unchanging file if no journal
 * beside it holds content. Error texts gain the system's reason for I/O failures, and the state of
 * the folder or disk when no way of opening worked.
 */
#include "core/sqlite.h"

#include <fmt/format.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "core/log.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/text.h"

namespace sqlite {
namespace {

// `message` of the last failure on `db`; an I/O error also names the system's reason, which "disk I/O
// error" alone hides (a full disk, a quota).
std::string with_system_reason(sqlite3* db, std::string message) {
    // The low byte of an extended code is its primary code, so all I/O variants match:
    // SQLITE_IOERR_WRITE is 0x30A, and 0x30A & 0xff is 10, SQLITE_IOERR.
    const int error = sqlite3_system_errno(db);
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_IOERR && error != 0)
        message += ": " + os_error_text(error);
    return message;
}

// To be called straight after the failure: the next call on `db` may replace the message.
std::string message_of(sqlite3* db) {
    return with_system_reason(db, sqlite3_errmsg(db));
}

// A file name as an SQLite URI: every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& file, const char* query) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    std::string uri = "file://";
    for (unsigned char c : (ec ? file : absolute).native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += fmt::format("%{:02X}", c);
    }
    return uri + "?" + query;
}

// Why nothing can be written in `folder`, when the system says so.
std::optional<std::string> folder_refusal(const std::filesystem::path& folder) {
    // A folder that is missing (or no folder) is said by the error itself.
    if (::access(folder.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
        return "the folder cannot be written: " + os_error_text(errno);
    struct statvfs space {};
    // f_bavail counts the blocks ordinary users may take, so a disk with only reserved blocks left
    // counts as full. No call has failed here, so ENOSPC supplies the text.
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return "the disk is full: " + os_error_text(ENOSPC);
    return std::nullopt;
}

// The first read of a file: it makes SQLite open the write-ahead log, where a reader fails when it can.
Status probe(const Connection& db) {
    // Opening alone does not read the database, so a file that cannot be read, or is no database,
    // shows up here. The query is finalised on return and holds no read lock afterwards.
    auto query = TRY(db.prepare("SELECT count(*) FROM sqlite_schema"));
    TRY(query.step());
    return {};
}

// True when a journal beside the file (the write-ahead log, or a rollback journal) holds content that
// only it has.
bool journal_waits(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code ec;
        // The suffix follows the whole name: "app.db" has "app.db-wal". An empty journal holds
        // nothing.
        const auto size = std::filesystem::file_size(file.native() + suffix, ec);
        if (!ec && size > 0)
            return true;
    }
    return false;
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, options.flags, nullptr);
    // Owned before the result is checked: SQLite usually gives a handle for a failed open too,
    // which holds the message and must be closed. It is null when there was no memory for one.
    Handle db(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        if (!db)
            return std::unexpected(std::string(sqlite3_errstr(rc)));
        return std::unexpected(message_of(db.get()));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    Connection connection(std::move(db));
    TRY(connection.set_busy_timeout(options.busy_timeout));
    return connection;
}

Result<Connection> Connection::open_to_read(const std::filesystem::path& file) {
    OpenOptions read_only;
    // SQLITE_OPEN_URI makes SQLite read the name as a URI, without which "mode=ro" would be part
    // of a file name. SQLITE_OPEN_NOMUTEX means that two threads must not use the connection at
    // once.
    read_only.flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    auto reader = open(file_uri(file, "mode=ro"), read_only);
    const Status read = reader ? probe(*reader) : Status(std::unexpected(reader.error()));
    if (read)
        return reader;
    // Without its shared index a log cannot be read; the file alone then is the whole database only when
    // no journal holds later (or half-undone) changes.
    if (journal_waits(file))
        return std::unexpected(read.error());
    // With immutable=1 SQLite takes no locks, ignores journals and looks for no changes, so
    // results hold only while nobody writes the file. If this fails too, the first error is the
    // one returned.
    auto unchanging = open(file_uri(file, "immutable=1"), read_only);
    if (!unchanging || !probe(*unchanging))
        return std::unexpected(read.error());
    return unchanging;
}

// A `usual` that succeeded passes through untouched. Otherwise the caller may get a connection
// that cannot write; if that fails as well, it gets the usual open's error, and the reader's goes
// to the log.
Result<Connection> or_open_to_read(Result<Connection> usual, const std::filesystem::path& file,
                                   std::string_view log_target) {
    if (usual)
        return usual;
    auto reader = Connection::open_to_read(file);
    if (!reader) {
        LOG_WARN(log_target, "cannot read {} as it lies either: {}", text::path_text(file), reader.error());
        return std::unexpected(with_folder_reason(std::move(usual.error()), file));
    }
    LOG_WARN(log_target, "reading {} as it lies, without writing: {}", text::path_text(file), usual.error());
    return reader;
}

std::string with_folder_reason(std::string error, const std::filesystem::path& file) {
    // The text already names a system reason, so a second one is not added. Otherwise "unable to
    // open database file" may gain "(the folder cannot be written: ...)".
    if (error.find("(os error ") != std::string::npos)
        return error;
    if (const auto refusal = folder_refusal(file.parent_path()))
        return fmt::format("{} ({})", error, *refusal);
    return error;
}

// `sql` may hold several statements; they run in order up to the first that fails, and outside a
// transaction the earlier ones stay done.
Status Connection::exec(const char* sql) const {
    char* raw_message = nullptr;
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &raw_message);
    // SQLite allocates the message and leaves freeing it to the caller; it can be null on failure,
    // and the code's general text then stands in.
    std::unique_ptr<char, decltype(&sqlite3_free)> message(raw_message, &sqlite3_free);
    if (rc != SQLITE_OK)
        return std::unexpected(with_system_reason(db_.get(), message ? message.get() : sqlite3_errstr(rc)));
    return {};
}

Result<bool> Connection::has_table(std::string_view name) const {
    // The comparison is by exact bytes, so the name must be given in the case it was created with.
    // Temporary tables are listed elsewhere and are not found.
    auto query = TRY(prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    TRY(query.bind(1, name));
    return query.step();
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    if (sql.size() > static_cast<size_t>(INT_MAX))
        return std::unexpected(std::string("statement too long"));
    sqlite3_stmt* raw = nullptr;
    // The length is passed along, so `sql` need not end in a NUL. One statement is compiled per
    // call; text after it is not run.
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement::Handle stmt(raw, &sqlite3_finalize);
    if (rc != SQLITE_OK)
        return std::unexpected(message_of(db_.get()));
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (!stmt)
        return std::unexpected(std::string("statement is empty"));
    return Statement(db_.get(), std::move(stmt));
}

// How long SQLite keeps retrying a locked database before it reports it busy; zero or less means
// no waiting.
Status Connection::set_busy_timeout(std::chrono::milliseconds timeout) const {
    int rc = sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count()));
    if (rc != SQLITE_OK)
        return std::unexpected(message_of(db_.get()));
    return {};
}

std::string Connection::last_error() const {
    return message_of(db_.get());
}

Status Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK)
        return std::unexpected(message_of(db_));
    return {};
}

Status Statement::bind(int index, std::string_view text) {
    // Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the bytes during
    // the call, so the caller's text may go away afterwards.
    return check_bind(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

Status Statement::bind(int index, const std::optional<std::string>& text) {
    // No value becomes NULL, while an empty string stays an empty text.
    if (!text)
        return bind_null(index);
    return bind(index, std::string_view(*text));
}

Status Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_.get(), index));
}

// True leaves a row for the column readers, false means the statement has finished; any other
// outcome, a busy database included, is an error.
Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(message_of(db_));
}

Status Statement::run() {
    // Rows are stepped over and dropped: a statement that returns rows has finished only when step
    // gives false.
    while (TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    // Needed before a stepped statement is bound again; bound values stay until replaced. The code
    // returned here repeats the last step's failure, which step has already reported.
    sqlite3_reset(stmt_.get());
}

std::string Statement::column_type_error(int index, int found) const {
    const char* name = sqlite3_column_name(stmt_.get(), index);
    return fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(found), index,
                       name ? name : "");
}

Result<std::string_view> Statement::column_text_view(int index) const {
    // Asked before the text is fetched, since fetching may convert the value. A number is refused,
    // not turned into text.
    int type = sqlite3_column_type(stmt_.get(), index);
    if (type != SQLITE_TEXT)
        return std::unexpected(column_type_error(index, type));
    // Text first, then its length: the first call may convert the value to UTF-8, and the second
    // then counts those bytes. The view holds until the statement is stepped, reset or finalised;
    // column_text makes a copy that outlives the row.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    std::string_view value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)));
    // SQLite stores text without checking its encoding, so it is checked here.
    if (!text::is_valid_utf8(value)) {
        const char* name = sqlite3_column_name(stmt_.get(), index);
        return std::unexpected(fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, name ? name : ""));
    }
    return value;
}

Result<std::string> Statement::column_text(int index) const {
    return std::string(TRY(column_text_view(index)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL)
        return std::optional<std::string>{};
    return TRY(column_text(index));
}

Result<std::int64_t> Statement::column_i64(int index) const {
    int type = sqlite3_column_type(stmt_.get(), index);
    // No conversion: a Real 5.0 or the text "5" is an error, and so is NULL.
    if (type != SQLITE_INTEGER)
        return std::unexpected(column_type_error(index, type));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), index));
}

Result<Transaction> Transaction::begin(const Connection& connection, const char* begin_sql) {
    // A failed BEGIN returns here, before there is an object whose destructor could roll back. The
    // connection must outlive the transaction and stay where it is, as its address is kept.
    TRY(connection.exec(begin_sql));
    return Transaction(&connection);
}

Transaction::~Transaction() {
    // Leaves a finished transaction alone. A destructor cannot return an error, so the outcome of
    // the ROLLBACK is dropped.
    if (connection_ && connection_->in_transaction())
        (void)connection_->exec("ROLLBACK");
}

// A COMMIT refused because the database is busy leaves the transaction open, so it can be tried
// again while this object lives.
Status Transaction::commit() {
    // Whatever the outcome, the destructor rolls back what the commit left open.
    return connection_->exec("COMMIT");
}

}  // namespace sqlite
