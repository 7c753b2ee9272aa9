#include "commands/project_state/project_file.h"

#include <unistd.h>

#include <cerrno>

#include "commands/project_state/store.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/text.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

bool holds_row(const fs::path& leftover, const ProjectRecord& row) {
    auto text = read_project_file(leftover);
    if (!text)
        return false;
    auto stored = deserialize_project_record(*text);
    return stored && *stored == row;
}

std::string shown(const fs::path& path) {
    return text::utf8_lossy(path.native());
}

}  // namespace

fs::path settle_project_file(const fs::path& file, const CommittedRow& committed_row) {
    const auto leftovers = temporaries_of(file);
    if (leftovers.empty())
        return file;
    auto row = committed_row();
    if (!row) {
        LOG_WARN(kLogTarget, "left {} earlier writes of {} as they are: {}", leftovers.size(), shown(file),
                 row.error());
        return file;
    }
    fs::path current = file;
    bool settled = false;
    for (const auto& leftover : leftovers) {
        if (!settled && *row && holds_row(leftover, **row)) {
            settled = true;
            if (auto put = complete_replacement(leftover, file); !put) {
                LOG_WARN(kLogTarget, "could not put the saved {} in place of {}: {}", shown(leftover), shown(file),
                         put.error());
                current = leftover;
            }
            continue;
        }
        ::unlink(leftover.c_str());
    }
    return current;
}

void withdraw_project_file(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR && errno != EISDIR)
        LOG_WARN(kLogTarget, "could not remove {} after a failed save: {}", shown(file), os_error_text(errno));
}

}  // namespace commands::project_state
