// The text of a path that a page will use again to name a file (a folder it works in, a file the user
// chose). Names from the file system need not be UTF-8 (folders named under another code page, archives
// unpacked from another system), and a page holds only UTF-8 text: a name turned into another would name a
// file that does not exist, so such a path is refused in plain words, never renamed. Listings, which only
// show names, write them as they are and the JSON writer shows what it cannot as U+FFFD.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace core {

// The path's text ("/"-separated) when it is UTF-8; otherwise a refusal that shows the path as well as it
// can and asks the user to rename what holds the name.
Result<std::string> page_path_text(const std::filesystem::path& path);

}  // namespace core
