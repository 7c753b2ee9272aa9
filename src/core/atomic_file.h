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
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

// The error is the operating system's text ("No space left on device (os error 28)").
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                             mode_t mode = 0644);

// Which step of a replacement failed, for callers whose messages name it or fall back on another way.
enum class AtomicWriteStep {
    Create,     // no temporary could be made beside the target (the folder refuses new files)
    Temporary,  // the temporary could not be written or synced
    Rename,     // it could not be put in the target's place
};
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

// A replacement whose content is written and synced now and put in place later, so that the swap can
// be the last step of a larger change (a database commit before it): until commit() the target is
// untouched, and a replacement dropped uncommitted removes its temporary.
class PreparedReplacement {
  public:
    // A folder in the target's place fails at the Rename step, before anything is written.
    static std::expected<PreparedReplacement, AtomicWriteFailure> write(const std::filesystem::path& target,
                                                                        std::span<const std::uint8_t> content,
                                                                        mode_t mode = 0644);
    PreparedReplacement(PreparedReplacement&& other) noexcept
        : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})) {}
    PreparedReplacement& operator=(PreparedReplacement&&) = delete;
    ~PreparedReplacement();

    // Renames the temporary over the target.
    Status commit();

  private:
    PreparedReplacement(std::filesystem::path target, std::string temporary)
        : target_(std::move(target)), temporary_(std::move(temporary)) {}
    std::filesystem::path target_;
    std::string temporary_;  // empty once committed or moved from
};

// The temporaries of `target`: regular files (links never) named exactly as its replacements name them,
// "{name}.tmp-tarnis-" and six letters or digits, so that a user's own "{name}.tmp-backup" is none;
// whoever wrote them and whenever. Only a caller that keeps every other writer of the target out (a lock
// they all take) may take them for leftovers of writers that were ended mid-write.
std::vector<std::filesystem::path> temporaries_of(const std::filesystem::path& target);

// Puts such a temporary in the target's place, as the interrupted replacement's commit would have: for a
// caller that knows the temporary was written in full and belongs in place. Errors are the operating
// system's text.
Status complete_replacement(const std::filesystem::path& temporary, const std::filesystem::path& target);
