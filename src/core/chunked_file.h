// Writing large files in fixed chunks with a short pause after every eighth, so that storing a big
// image or download does not monopolise the disk, and flushing them to the disk before success is
// reported. The error texts are the ones users see.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/clock.h"
#include "core/result.h"

inline constexpr std::size_t kWriteChunkBytes = 128 * 1024;
inline constexpr std::size_t kChunksBetweenPauses = 8;
inline constexpr std::chrono::milliseconds kChunkPause{15};

// Writes every byte to the open file, chunk after chunk, pausing on `clock` after every eighth chunk
// (the last one included). Error: "写入分块 {chunk index} 失败: {system text}".
Status write_chunks(int fd, std::span<const std::uint8_t> bytes, const core::Clock& clock);

// Creates or truncates the file, writes it in chunks and syncs it. Errors: "创建文件失败: {}",
// "写入分块 {} 失败: {}", "sync 失败: {}". A failure removes the file (a regular one; a device such as
// /dev/full stays), so nothing cut is left where a whole file was meant to be; where an old file must
// stay until the new one is whole, use write_file_chunked_atomically (core/atomic_file.h).
Status write_file_chunked(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          const core::Clock& clock = core::system_clock());
