// Reading a whole file into memory, with the system's error texts ("Is a directory (os error 21)").
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

// The file's bytes, unchanged.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's text; content that is not valid UTF-8 fails with "stream did not contain valid UTF-8".
// A byte-order mark stays in the text and line ends are not converted.
Result<std::string> read_utf8_file(const std::filesystem::path& path);
