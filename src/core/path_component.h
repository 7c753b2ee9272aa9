// Identifiers that become part of a file path (project, asset, file, version ids) must name exactly
// one entry inside the folder they are joined to, so that no outside input can make a path that
// leaves that folder.
#pragma once

#include <string_view>

#include "core/result.h"

// Refuses an empty text, "." and "..", and any text holding "/", "\" or NUL (which also covers
// absolute paths). `what` names the identifier in the error: "invalid project id \"..\": ...".
Status check_path_component(std::string_view what, std::string_view value);
