// The text a reply or a message carries for a path of this platform.
#pragma once

#include <filesystem>
#include <string>

#include "core/text.h"

namespace text {

// The path as the "/"-separated text a reply carries: here a path is "/"-separated already, so its own
// bytes, with every sequence that is not UTF-8 as U+FFFD. A backslash is part of a name on this platform
// and stays: turning it into "/" would name another file. (Turning backslashes into "/" belongs to paths
// that come in Windows form, where they arrive.)
inline std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

}  // namespace text
