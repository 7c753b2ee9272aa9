/*
 * Keeps at most one mark per project, a row holding a random token. The token made when marking
 * must be handed to confirm_file, which deletes only a row that still carries it. Readers ask just
 * whether a row exists.
 */
#include "commands/project_state/file_marks.h"

#include <cstring>

#include "commands/project_state/store.h"
#include "core/log.h"
#include "core/random.h"

namespace commands::project_state {

Result<std::int64_t> mark_file_unconfirmed(const sqlite::Connection& db, std::string_view project_id) {
    const auto bytes = core::random_bytes(sizeof(std::int64_t));
    std::int64_t token = 0;
    std::memcpy(&token, bytes.data(), sizeof token);
    // REPLACE keeps the newest token: if A marks 5 and B then marks 9, A's confirm deletes nothing
    // and the mark waits for B.
    auto mark = TRY(db.prepare("INSERT OR REPLACE INTO unconfirmed_project_files (project_id, token) VALUES (?1, ?2)"));
    TRY(mark.bind(1, project_id));
    TRY(mark.bind(2, token));
    TRY(mark.run());
    return token;
}

void confirm_file(const sqlite::Connection& db, std::string_view project_id, std::int64_t token) {
    // The lambda gives TRY a Status to return, so each failure ends in the one warning below.
    auto confirmed = [&]() -> Status {
        auto clear = TRY(db.prepare("DELETE FROM unconfirmed_project_files WHERE project_id = ?1 AND token = ?2"));
        TRY(clear.bind(1, project_id));
        TRY(clear.bind(2, token));
        return clear.run();
    }();
    if (!confirmed)
        LOG_WARN(kLogTarget, "project.json of {} is in place but stays unconfirmed: {}", project_id, confirmed.error());
}

Result<bool> file_unconfirmed(const sqlite::Connection& db, std::string_view project_id) {
    auto query = TRY(db.prepare("SELECT 1 FROM unconfirmed_project_files WHERE project_id = ?1"));
    TRY(query.bind(1, project_id));
    return query.step();
}

// Ignores the token, so a confirm arriving later finds no row, which is no error.
Status forget_file_mark(const sqlite::Connection& db, std::string_view project_id) {
    auto forget = TRY(db.prepare("DELETE FROM unconfirmed_project_files WHERE project_id = ?1"));
    TRY(forget.bind(1, project_id));
    return forget.run();
}

}  // namespace commands::project_state
