/*
 * Reads a binary table of Brotli-compressed files and answers lookups by path. Loading checks
 * counts and offsets once and turns the blob into views, displacement pairs and script hash lists.
 * A lookup then hashes its key, picks a displacement pair, computes a single slot and compares the
 * path stored there. The file views point into the blob, so its bytes must stay in place as long
 * as the table is used.
 */
#include "context/embedded_files.h"

#include <brotli/decode.h>
#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace context {
namespace {

using MacContext = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;
using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// The hash key lies at byte 8 and six 8-byte counts start at byte 16: 16 + 6 * 8 = 64.
constexpr size_t kHeaderSize = 64;
constexpr size_t kBrotliChunk = 4096;

// Builds the number from single little-endian bytes, so host byte order and alignment do not
// matter: bytes 01 02 and six zeros give 0x0201, which is 513.
uint64_t read_u64(const char* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(at[i]);
    return value;
}

uint32_t read_u32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(at[i]);
    return value;
}

EVP_MAC* siphash() {
    // Fetched once: fetching is a locked lookup in the provider store.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_SIPHASH, nullptr);
    return mac;
}

// Walks the blob's sections with bounds checks; every read past the end fails the load.
class Cursor {
  public:
    explicit Cursor(std::string_view blob) : blob_(blob) {}
    // Dividing the bytes left by width avoids the overflow that count * width could have: with 100
    // bytes left and width 32, at most 3 records fit. The position moves only on success.
    Result<const char*> take(uint64_t count, uint64_t width) {
        if (width != 0 && count > (blob_.size() - pos_) / width)
            return std::unexpected(std::string("truncated table"));
        const char* at = blob_.data() + pos_;
        pos_ += count * width;
        return at;
    }
    // The offset counts from the start of the blob, not from the cursor, which stays where it is.
    // It is tested first, so the subtraction after it cannot wrap.
    Result<std::string_view> bytes(uint64_t offset, uint64_t length) const {
        if (offset > blob_.size() || length > blob_.size() - offset) {
            return std::unexpected(std::string("offset outside the table"));
        }
        return blob_.substr(offset, length);
    }

  private:
    std::string_view blob_;
    size_t pos_ = 0;
};

}  // namespace

// Computes a 128-bit SipHash-1-3 of the key and cuts three 32-bit values from it. A table resolves
// only if it was built with the same rounds, key layout and split.
PerfectHash perfect_hash(uint64_t hash_key, std::string_view key) {
    std::array<unsigned char, 16> mac_key{};
    // The 64-bit key fills the upper half of the 16-byte MAC key, low byte first; the lower half
    // stays zero.
    for (int i = 0; i < 8; ++i)
        mac_key[8 + i] = static_cast<unsigned char>(hash_key >> (8 * i));
    unsigned int c_rounds = 1, d_rounds = 3;
    size_t size = 16;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    MacContext ctx(EVP_MAC_CTX_new(siphash()), EVP_MAC_CTX_free);
    std::array<unsigned char, 16> digest{};
    size_t written = 0;
    if (!ctx || !EVP_MAC_init(ctx.get(), mac_key.data(), mac_key.size(), params) ||
        !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size()) ||
        !EVP_MAC_final(ctx.get(), digest.data(), &written, digest.size()) || written != 16) {
        // Only a broken crypto library gets here; no page can be served without it.
        std::fprintf(stderr, "embedded file table: SipHash is not available\n");
        std::abort();
    }
    uint64_t lo = read_u64(reinterpret_cast<const char*>(digest.data()));
    uint64_t hi = read_u64(reinterpret_cast<const char*>(digest.data() + 8));
    // A lo of 0x0000000500000007 gives 5 and 7 as the first two values. The third is the low half
    // of hi, whose upper half is unused.
    return {static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

// Gives a text only when the stream is complete and uses up its input; trailing bytes count as
// failure, just as damaged or truncated data does.
std::optional<std::string> brotli_decompress(std::string_view stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;
    std::string out;
    out.reserve(stream.size());
    auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
    size_t avail_in = stream.size();
    std::array<uint8_t, kBrotliChunk> chunk;
    for (;;) {
        uint8_t* next_out = chunk.data();
        size_t avail_out = chunk.size();
        // The decoder itself advances next_in and lowers avail_in, so the input position carries
        // over between rounds, while the output buffer starts afresh in each one.
        auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Appended before the result is examined, because the last, successful round can carry
        // output too.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        return std::nullopt;  // an error, or input that ends before the stream does
    }
}

Result<std::shared_ptr<const EmbeddedFileTable>> EmbeddedFileTable::from_static_blob(std::string_view blob) {
    // The blob is not copied, so the caller's bytes must outlive the table.
    auto table = std::make_shared<EmbeddedFileTable>();
    if (auto loaded = table->load(blob); !loaded)
        return std::unexpected("embedded file table: " + loaded.error());
    return table;
}

Result<std::shared_ptr<const EmbeddedFileTable>> EmbeddedFileTable::from_owned_blob(std::string blob) {
    auto table = std::make_shared<EmbeddedFileTable>();
    // Moved into the table before loading, so that the views point at the string the table holds
    // and not at the parameter, which ends with this call.
    table->owned_ = std::make_shared<const std::string>(std::move(blob));
    if (auto loaded = table->load(*table->owned_); !loaded) {
        return std::unexpected("embedded file table: " + loaded.error());
    }
    return table;
}

// The sections follow the header without gaps: file displacements, files, string references, page
// displacements, pages. A failure can leave the members partly filled, so both callers then
// discard the table.
Status EmbeddedFileTable::load(std::string_view blob) {
    if (blob.size() < kHeaderSize || blob.substr(0, kEmbeddedMagic.size()) != kEmbeddedMagic) {
        return std::unexpected(std::string("not an embedded file table"));
    }
    hash_key_ = read_u64(blob.data() + 8);
    uint64_t counts[6];
    for (int i = 0; i < 6; ++i)
        counts[i] = read_u64(blob.data() + 16 + 8 * i);
    auto [file_disp_count, file_count, ref_count, script_count, page_disp_count, page_count] = counts;
    // Lookups take a remainder by the displacement count, so it must not be 0 when there are
    // entries. Entry counts must fit 32 bits because displaced_slot receives them as such.
    if (script_count > ref_count || file_count > UINT32_MAX || page_count > UINT32_MAX ||
        (file_count != 0 && file_disp_count == 0) || (page_count != 0 && page_disp_count == 0)) {
        return std::unexpected(std::string("inconsistent counts"));
    }
    Cursor cursor(blob);
    TRY(cursor.take(1, kHeaderSize));
    const char* file_disps = TRY(cursor.take(file_disp_count, 8));
    const char* files = TRY(cursor.take(file_count, 32));
    const char* refs = TRY(cursor.take(ref_count, 16));
    const char* page_disps = TRY(cursor.take(page_disp_count, 8));
    const char* pages = TRY(cursor.take(page_count, 32));

    for (uint64_t i = 0; i < file_disp_count; ++i) {
        file_displacements_.emplace_back(read_u32(file_disps + 8 * i), read_u32(file_disps + 8 * i + 4));
    }
    for (uint64_t i = 0; i < file_count; ++i) {
        // A file record is four 8-byte numbers: path offset, path length, data offset, data
        // length.
        const char* at = files + 32 * i;
        auto path = TRY(cursor.bytes(read_u64(at), read_u64(at + 8)));
        auto data = TRY(cursor.bytes(read_u64(at + 16), read_u64(at + 24)));
        files_.push_back({path, data});
    }
    std::vector<std::string_view> strings;
    for (uint64_t i = 0; i < ref_count; ++i) {
        strings.push_back(TRY(cursor.bytes(read_u64(refs + 16 * i), read_u64(refs + 16 * i + 8))));
    }
    // The first script_count strings apply to every page; the page records below pick ranges from
    // the same list.
    script_hashes_.assign(strings.begin(), strings.begin() + static_cast<ptrdiff_t>(script_count));
    for (uint64_t i = 0; i < page_disp_count; ++i) {
        page_displacements_.emplace_back(read_u32(page_disps + 8 * i), read_u32(page_disps + 8 * i + 4));
    }
    for (uint64_t i = 0; i < page_count; ++i) {
        const char* at = pages + 32 * i;
        Page page;
        page.path = TRY(cursor.bytes(read_u64(at), read_u64(at + 8)));
        uint64_t first = read_u64(at + 16), count = read_u64(at + 24);
        // Written without first + count, which could wrap. With 10 strings and first 8, count may
        // be at most 2.
        if (first > strings.size() || count > strings.size() - first) {
            return std::unexpected(std::string("page hash list outside the table"));
        }
        page.hashes.assign(strings.begin() + static_cast<ptrdiff_t>(first),
                           strings.begin() + static_cast<ptrdiff_t>(first + count));
        pages_.push_back(std::move(page));
    }
    return {};
}

const EmbeddedFileTable::Slot* EmbeddedFileTable::find_file(std::string_view key) const {
    // An empty table may have no displacement pairs, and the remainder below would then divide by
    // zero.
    if (files_.empty())
        return nullptr;
    auto h = perfect_hash(hash_key_, key);
    auto [d1, d2] = file_displacements_[h.g % file_displacements_.size()];
    const Slot& slot = files_[displaced_slot(h, d1, d2, static_cast<uint32_t>(files_.size()))];
    // The hash leads any key to some slot, even one the table does not hold, so only this
    // comparison tells a hit from a miss.
    return slot.path == key ? &slot : nullptr;
}

std::optional<std::string> EmbeddedFileTable::get(std::string_view key) const {
    const Slot* slot = find_file(key);
    if (!slot)
        return std::nullopt;
    // Decompressed anew at each call. An empty result means either an unknown path or data that
    // does not decompress.
    return brotli_decompress(slot->data);
}

std::vector<std::string> EmbeddedFileTable::script_hashes_for(std::string_view page) const {
    // A page the table does not know still gets these shared hashes.
    std::vector<std::string> hashes(script_hashes_.begin(), script_hashes_.end());
    if (!pages_.empty()) {
        auto h = perfect_hash(hash_key_, page);
        auto [d1, d2] = page_displacements_[h.g % page_displacements_.size()];
        const Page& entry = pages_[displaced_slot(h, d1, d2, static_cast<uint32_t>(pages_.size()))];
        if (entry.path == page)
            hashes.insert(hashes.end(), entry.hashes.begin(), entry.hashes.end());
    }
    return hashes;
}

// Entries come in slot order with their data still compressed, as views into the blob.
std::vector<std::pair<std::string_view, std::string_view>> EmbeddedFileTable::list() const {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const auto& slot : files_)
        entries.emplace_back(slot.path, slot.data);
    return entries;
}

}  // namespace context
