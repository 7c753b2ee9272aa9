/*
 * Writes a byte span to a file in fixed chunks with pauses, then syncs and closes it. The removal
 * guard is set up once the file is open and released only after the close succeeds, so a failure
 * in between returns with it still armed.
 */
#include "core/chunked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/unfinished_file.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

Status write_chunks(int fd, std::span<const std::uint8_t> bytes, const core::Clock& clock) {
    for (std::size_t index = 0, offset = 0; offset < bytes.size(); ++index, offset += kWriteChunkBytes) {
        // The last chunk may be shorter: 300 KiB goes out as 128, 128 and 44 KiB.
        auto chunk = bytes.subspan(offset, std::min(kWriteChunkBytes, bytes.size() - offset));
        auto written = write_all(fd, chunk);
        if (!written)
            return std::unexpected(fmt::format("写入分块 {} 失败: {}", index, written.error()));
        // Indexes count from 0, so the pauses follow chunks 7, 15 and so on.
        if (index % kChunksBetweenPauses == kChunksBetweenPauses - 1)
            clock.sleep_for(kChunkPause);
    }
    return {};
}

Status write_file_chunked(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          const core::Clock& clock) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid())
        return std::unexpected("创建文件失败: " + os_error_text(errno));
    UnfinishedFile made(path.string());
    TRY(write_chunks(fd.get(), bytes, clock));
    if (::fsync(fd.get()) != 0)
        return std::unexpected("sync 失败: " + os_error_text(errno));
    if (fd.close() != 0)
        return std::unexpected("sync 失败: " + os_error_text(errno));
    made.finish();
    return {};
}
