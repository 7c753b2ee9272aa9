// Reading a whole file into memory, with the system's error texts ("Is a directory (os error 21)").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

// The file's bytes, unchanged.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's text; content that is not valid UTF-8 fails with "stream did not contain valid UTF-8".
// A byte-order mark stays in the text and line ends are not converted.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Files a user names (through the front end, or found in a folder someone else made) are read only when
// they are regular files, a link to one followed: a FIFO, a device or a socket is refused before it is
// opened, so nothing can block the reader or flood it; the size is checked before a byte is read, and
// again while reading.
struct UserFileRules {
    std::optional<std::uint64_t> max_bytes;  // over it: "file is larger than the limit of {} bytes ({} bytes)"
    // Called with the file's size once it passed these checks, before it is opened: a caller whose reply
    // grows with the file takes room for it here. Its error is the read's.
    std::function<Status(std::uint64_t size)> before_read;
};

// Text files a user names are read up to this size; files handed to the front end whole as pictures
// (base64, data URLs) up to this one.
inline constexpr std::uint64_t kUserTextFileLimit = 16u << 20;
inline constexpr std::uint64_t kUserPictureFileLimit = 256u << 20;

Result<std::string> read_user_file(const std::filesystem::path& path, const UserFileRules& rules);
// The same, for text: content that is not valid UTF-8 fails as read_utf8_file says.
Result<std::string> read_user_utf8_file(const std::filesystem::path& path, const UserFileRules& rules);
