/*
 * Keeps one optional project id behind a mutex, for calls that name the placeholder instead of a
 * project.
 */
#include "director/current_project.h"

#include <fmt/format.h>

#include "commands/assets/table.h"

namespace director {

void DirectorProject::set(std::string project_id) {
    std::lock_guard lock(mutex_);
    value_ = std::move(project_id);
}

std::string DirectorProject::resolve(std::string_view project_id) const {
    if (project_id != kPlaceholderProject)
        return std::string(project_id);
    // Only the placeholder needs the lock. The result is a copy, so a later set cannot change it.
    std::lock_guard lock(mutex_);
    return value_.value_or(std::string(kPlaceholderProject));
}

Result<std::string> debug_list_assets(const commands::project_state::StoreFolders& folders,
                                      const DirectorProject& project) {
    // The callback must not call set, or resolve the placeholder, on the same project: the mutex
    // is not recursive. A set from another thread waits until the listing is done.
    return project.read_locked([&](const std::optional<std::string>& value) -> Result<std::string> {
        // While unset, "unknown" is also the id the listing is asked for.
        const std::string listed = value.value_or("unknown");
        auto assets = TRY(commands::assets::list_project_assets(folders, listed));
        std::string text = fmt::format("Project: {}\n{} assets:\n", listed, assets.size());
        for (std::size_t i = 0; i < assets.size(); ++i) {
            if (i > 0)
                text += '\n';
            const auto& asset = assets[i];
            text += fmt::format("  [{}/{}] {} ({})", asset.project_id, asset.id, asset.name, asset.type);
        }
        return text;
    });
}

}  // namespace director
