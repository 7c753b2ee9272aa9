// The embedded front-end files: one read-only blob, built at compile time from the built front end,
// with every file compressed on its own (Brotli) and found through a perfect hash in constant time.
//
// Blob layout (little-endian, offsets from the blob's start):
//   header   "TVEMBED1", u64 hash key, u64 counts: file displacements, files, string refs,
//            script hashes, page displacements, pages
//   sections file displacements (u32 d1, u32 d2), files (u64 path offset, path length, data offset,
//            data length), string refs (u64 offset, length; the script hashes come first), page
//            displacements, pages (u64 path offset, path length, first ref, ref count), then the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "framework/context.h"

namespace context {

inline constexpr std::string_view kEmbeddedMagic = "TVEMBED1";

// The three numbers of the perfect hash taken from one key's SipHash-1-3 digest.
struct PerfectHash {
    uint32_t g;
    uint32_t f1;
    uint32_t f2;
};
PerfectHash perfect_hash(uint64_t hash_key, std::string_view key);
// The slot of a key with these numbers under the displacement pair (d1, d2) in a table of `size`.
inline uint32_t displaced_slot(const PerfectHash& h, uint32_t d1, uint32_t d2, uint32_t size) {
    return (d2 + h.f1 * d1 + h.f2) % size;
}

class EmbeddedFileTable : public fw::FileProvider {
  public:
    // Reads a blob that lives as long as the program (the linked-in table).
    static Result<std::shared_ptr<const EmbeddedFileTable>> from_static_blob(std::string_view blob);
    // Reads a blob that the table keeps alive itself (tests, tools).
    static Result<std::shared_ptr<const EmbeddedFileTable>> from_owned_blob(std::string blob);

    // The decompressed content of the entry whose path is `key`; a stream that does not decompress
    // counts as not found. Nothing is cached.
    std::optional<std::string> get(std::string_view key) const override;
    std::vector<std::string> script_hashes_for(std::string_view page) const override;

    // Every entry in table order: its path and its compressed stream.
    std::vector<std::pair<std::string_view, std::string_view>> list() const;
    size_t size() const { return files_.size(); }
    uint64_t hash_key() const { return hash_key_; }

  private:
    struct Slot {
        std::string_view path;
        std::string_view data;
    };
    struct Page {
        std::string_view path;
        std::vector<std::string_view> hashes;
    };
    Status load(std::string_view blob);
    const Slot* find_file(std::string_view key) const;

    std::shared_ptr<const std::string> owned_;
    uint64_t hash_key_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> file_displacements_;
    std::vector<Slot> files_;
    std::vector<std::string_view> script_hashes_;
    std::vector<std::pair<uint32_t, uint32_t>> page_displacements_;
    std::vector<Page> pages_;
};

// The blob the build linked into the program (defined by the generated embedded-files library, which
// only the programs with windows link).
std::string_view linked_embedded_blob();

// Decompresses one Brotli stream; nothing when it is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace context
