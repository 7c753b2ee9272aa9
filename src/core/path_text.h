// The text a reply or a message carries for a path of this platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/text.h"

namespace text {

// The path as the "/"-separated text a reply carries: here a path is "/"-separated already, so its own
// bytes, with every sequence that is not UTF-8 as U+FFFD. A backslash is part of a name on this platform
// and stays: turning it into "/" would name another file. (Turning backslashes into "/" belongs to paths
// that come in Windows form, where they arrive.) For what a message or a listing shows.
inline std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

// The text of a path that a page will use again to name a file (a folder it works in, a file the user
// chose, a file the program stored for it). Names need not be UTF-8 (folders named under another code
// page, archives unpacked from another system), and a page holds only UTF-8 text: a name turned into
// another would name a file that does not exist, so such a path is refused, never renamed. The path's
// text as path_text gives it when it is UTF-8; otherwise a refusal in plain words that shows the path as
// well as it can and asks the user to rename what holds the name.
Result<std::string> page_path_text(const std::filesystem::path& path);

// The path on disk that `shown` stands for when `shown` is the text a listing gave of a path with names
// that are not UTF-8 (path_text's, with U+FFFD in them); nothing when it names no such path. A page that
// asks for a listed name it was given that way is then told that the name cannot be used (page_path_text
// of the path found), not that nothing is there. Each folder on the way is looked into only where the
// name given is not there as it is.
std::optional<std::filesystem::path> unusable_path_behind(std::string_view shown);

}  // namespace text
