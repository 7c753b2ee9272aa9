/*
 * Checks writing a file chunk by chunk, straight to the target and by way of an atomic
 * replacement. The writers pause on the clock they are given, and ManualClock records those pauses
 * so they can be counted. Failures are checked by their text, which names the step, the chunk
 * counted from 0 and the system error, and by what is left in the folder.
 */
#include "core/chunked_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/atomic_file.h"
#include "support/bytes.h"
#include "support/file_size_limit.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

using test_support::entries_in;

using namespace std::chrono_literals;

// Without i / 251 the bytes would repeat every 256, and chunks written in the wrong order could
// compare equal. At i = 251 the sum is 1757 + 1 = 1758, stored as 222.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

}  // namespace

TEST(ChunkedFile, PausesAfterEveryEighthChunkAndKeepsTheBytes) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t pauses;
    };
    // One pause follows each full set of eight chunks, even when nothing comes after it. Eight
    // chunks and one byte make nine chunks and still one pause.
    const Case cases[] = {
        {"empty", 0, 0},
        {"one short chunk", 10, 0},
        {"seven chunks", 7 * kWriteChunkBytes, 0},
        {"eight chunks: one pause after the last", 8 * kWriteChunkBytes, 1},
        {"eight and a bit", 8 * kWriteChunkBytes + 1, 1},
        {"sixteen chunks", 16 * kWriteChunkBytes, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        test_support::ManualClock clock;
        auto bytes = pattern(c.size);
        auto target = dir / "file.bin";
        // The old file is 100 bytes longer than the new content, so a leftover tail would show in
        // the comparison.
        test_support::write_file(target, std::string(c.size + 100, 'x'));  // truncated, not appended to
        ASSERT_TRUE(write_file_chunked(target, bytes, clock));
        auto content = test_support::read_file(target);
        EXPECT_EQ(content, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(c.pauses, 15ms));

        test_support::ManualClock atomic_clock;
        ASSERT_TRUE(write_file_chunked_atomically(dir / "atomic.bin", bytes, atomic_clock));
        EXPECT_EQ(test_support::read_file(dir / "atomic.bin"), content);
        EXPECT_EQ(atomic_clock.sleeps().size(), c.pauses);
        // Only file.bin and atomic.bin remain; a temporary left by the atomic writer would make
        // three.
        EXPECT_EQ(entries_in(dir.path()), 2u);
    }
}

TEST(ChunkedFile, FailuresNameTheStepAndTheChunk) {
    test_support::TempDir dir;
    test_support::ManualClock clock;
    std::filesystem::create_directory(dir / "folder");
    auto created = write_file_chunked(dir / "folder", pattern(10), clock);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "创建文件失败: Is a directory (os error 21)");

    // On Linux /dev/full opens normally and refuses every write, so this reaches the writing of
    // chunk 0, whereas the folder above already fails on opening.
    auto full = write_file_chunked("/dev/full", pattern(10), clock);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "写入分块 0 失败: No space left on device (os error 28)");
}

TEST(ChunkedFile, AFailedWriteLeavesNoCutFile) {
    // The third chunk passes the file-size limit. The plain writer removes what it made, whether the file
    // was new or an older one it truncated; the atomic form leaves the older file and no temporary.
    struct Case {
        const char* name;
        bool existed;
        bool atomic;
        std::optional<std::string> left;
    };
    const Case cases[] = {
        {"a new file", false, false, std::nullopt},
        {"an older file truncated", true, false, std::nullopt},
        {"atomic: the older file stays", true, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        test_support::ManualClock clock;
        auto target = dir / "big.bin";
        if (c.existed)
            test_support::write_file(target, "old");
        // Declared outside the block so that the result outlives the limit, which is needed only
        // during the write.
        Status written;
        {
            // Chunks 0 and 1 fit and chunk 2 crosses the limit, so the failure comes when part of
            // the data is already on disk.
            test_support::FileSizeLimit limit(2 * kWriteChunkBytes + 1000);
            const auto bytes = pattern(4 * kWriteChunkBytes);
            written = c.atomic ? write_file_chunked_atomically(target, bytes, clock)
                               : write_file_chunked(target, bytes, clock);
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "写入分块 2 失败: File too large (os error 27)");
        // Where a file should be left it must be the only entry, which also rules out a temporary;
        // otherwise the folder must be empty.
        EXPECT_EQ(entries_in(dir.path()), c.left ? 1u : 0u);
        if (c.left) {
            EXPECT_EQ(test_support::read_file(target), *c.left);
        }
    }
    // A device is no file the write made: /dev/full refuses the bytes and stays.
    test_support::ManualClock clock;
    ASSERT_FALSE(write_file_chunked("/dev/full", pattern(10), clock));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));

    test_support::TempDir dir;
    // The atomic form fails on creating its file, before any chunk, and reports it with the same
    // prefix as the plain writer.
    auto missing_folder = write_file_chunked_atomically(dir / "absent" / "file", pattern(3), clock);
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), "创建文件失败: No such file or directory (os error 2)");
}
