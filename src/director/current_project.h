// The project the main window has open, which director desks address as "default". It starts unset,
// is replaced by every set (the empty text included) and is never cleared.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace director {

inline constexpr std::string_view kPlaceholderProject = "default";

class DirectorProject {
  public:
    void set(std::string project_id);
    // The current project for exactly "default" when one is set; any other text unchanged.
    std::string resolve(std::string_view project_id) const;

    // Runs `read` with the value while holding the lock, so nothing replaces the value meanwhile.
    template <typename Read>
    auto read_locked(Read&& read) const {
        std::lock_guard lock(mutex_);
        return read(value_);
    }

  private:
    // A plain mutex: a failure while it is held releases it, so one failed call never blocks the others.
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
};

// "Project: {}", "{} assets:" and one line per asset of the current project ("unknown" while unset), the
// lock held across the listing.
Result<std::string> debug_list_assets(const commands::project_state::StoreFolders& folders,
                                      const DirectorProject& project);

}  // namespace director
