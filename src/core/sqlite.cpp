#include "core/sqlite.h"

#include <fmt/format.h>

#include <climits>

#include "core/text.h"

namespace sqlite {
namespace {

std::string message_of(sqlite3* db) {
    return sqlite3_errmsg(db);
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

Status Connection::exec(const char* sql) const {
    char* raw_message = nullptr;
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &raw_message);
    std::unique_ptr<char, decltype(&sqlite3_free)> message(raw_message, &sqlite3_free);
    if (rc != SQLITE_OK)
        return std::unexpected(message ? std::string(message.get()) : std::string(sqlite3_errstr(rc)));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    if (sql.size() > static_cast<size_t>(INT_MAX))
        return std::unexpected(std::string("statement too long"));
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement::Handle stmt(raw, &sqlite3_finalize);
    if (rc != SQLITE_OK)
        return std::unexpected(message_of(db_.get()));
    if (!stmt)
        return std::unexpected(std::string("statement is empty"));
    return Statement(db_.get(), std::move(stmt));
}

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
    return check_bind(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

Status Statement::bind(int index, const std::optional<std::string>& text) {
    if (!text)
        return bind_null(index);
    return bind(index, std::string_view(*text));
}

Status Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_.get(), index));
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(message_of(db_));
}

Status Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
}

std::string Statement::column_type_error(int index, int found) const {
    const char* name = sqlite3_column_name(stmt_.get(), index);
    return fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(found), index,
                       name ? name : "");
}

Result<std::string_view> Statement::column_text_view(int index) const {
    int type = sqlite3_column_type(stmt_.get(), index);
    if (type != SQLITE_TEXT)
        return std::unexpected(column_type_error(index, type));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    std::string_view value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)));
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
    if (type != SQLITE_INTEGER)
        return std::unexpected(column_type_error(index, type));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), index));
}

Result<Transaction> Transaction::begin(const Connection& connection, const char* begin_sql) {
    TRY(connection.exec(begin_sql));
    return Transaction(&connection);
}

Transaction::~Transaction() {
    if (connection_ && connection_->in_transaction())
        (void)connection_->exec("ROLLBACK");
}

Status Transaction::commit() {
    // Whatever the outcome, the destructor rolls back what the commit left open.
    return connection_->exec("COMMIT");
}

}  // namespace sqlite
