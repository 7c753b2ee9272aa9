// Replacing a file that others rely on without ever leaving it half written: the content goes to a
// sibling temporary file, is synced, and is renamed over the target. A failure removes the
// temporary and leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/clock.h"
#include "core/result.h"

// The error is the operating system's text ("No space left on device (os error 28)").
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                             mode_t mode = 0644);

// Which step of a replacement failed, for callers whose messages name it.
enum class AtomicWriteStep { Temporary, Rename };
struct AtomicWriteFailure {
    AtomicWriteStep step;
    std::string text;  // the operating system's text
};

// The same replacement through a temporary file the caller names (created, or truncated when it
// exists, so a leftover of an interrupted write is reused rather than piling up).
std::expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                              const std::filesystem::path& temporary,
                                                              std::span<const std::uint8_t> content,
                                                              mode_t mode = 0644);

// The same replacement for large files: the temporary is written in the chunked writer's chunks and
// pauses (core/chunked_file.h) and failures carry its texts ("创建文件失败: {}", "写入分块 {} 失败: {}",
// "sync 失败: {}"); a failed rename gives the system's text.
Status write_file_chunked_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                                     const core::Clock& clock = core::system_clock(), mode_t mode = 0644);
