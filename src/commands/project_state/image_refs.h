// Which images a project without a folder of its own names in its canvas, and the clean-up of the
// shared image folder (app data/images) that deletes every regular file no project names any more.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/project_state/store.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::project_state {

inline constexpr std::string_view kImagePoolPrefix = "__img_ref__:";

// Distinct reference texts, compared byte for byte; kept exactly as found.
using ReferenceSet = std::unordered_set<std::string>;

// References of the nodes in `nodes_json` and in the `past` and `future` snapshots of
// `history_json`, with pool references resolved against its `imagePool`. Never fails: a text that
// does not parse as one JSON document, or has another shape, simply contributes nothing.
//
// The texts are walked with the strict reader rather than parsed into trees: a history runs to
// megabytes at every save, and only a few keys of it matter. A key given twice counts with its last
// value, as in a parsed document.
ReferenceSet collect_project_image_refs(std::string_view nodes_json, std::string_view history_json);

// Deletes every regular file directly in the shared image folder whose full path ("/"-separated)
// is not a reference of any project in project_image_refs. Creates the folder when missing. The
// second form reads the references through a connection the caller already holds.
Status cleanup_unreferenced_images(const StoreFolders& folders);
Status cleanup_unreferenced_images(const StoreFolders& folders, const sqlite::Connection& db);

}  // namespace commands::project_state
