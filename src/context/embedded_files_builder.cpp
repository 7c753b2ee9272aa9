/*
 * Packs a folder of built front-end files into one blob. collect_front_end_files reads the folder
 * into a sorted list; build_embedded_blob compresses each file, gathers script hashes and looks
 * for a hash key under which place_keys can seat both the files and the pages without collisions.
 * It then writes header, tables and bytes. The tables point into the trailing bytes by offsets
 * computed beforehand, so the section sizes and the order of writing have to agree.
 */
#include "context/embedded_files_builder.h"

#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "context/embedded_files.h"
#include "core/base64.h"
#include "core/os_error.h"
#include "core/read_file.h"
#include "core/sha256.h"

namespace context {
namespace {

// Keys per displacement pair: the usual load of a compress-hash-displace table.
constexpr size_t kKeysPerBucket = 5;
// The search adds one per failed attempt. The key that worked is stored in the header, so a reader
// takes it from the blob, not from here.
constexpr uint64_t kFirstHashKey = 0x7461726e6973ULL;
constexpr int kHashKeyAttempts = 64;

// Displacements are indexed by bucket (g modulo their count), slot_to_key by slot; it holds each
// key's index exactly once.
struct Phf {
    std::vector<std::pair<uint32_t, uint32_t>> displacements;
    std::vector<size_t> slot_to_key;  // which key sits in each slot
};

// Places every key into its own slot, or fails when some bucket finds no displacement.
std::optional<Phf> place_keys(uint64_t hash_key, const std::vector<std::string_view>& keys) {
    Phf phf;
    const size_t n = keys.size();
    // No keys is a success with empty tables, as for a front end without inline scripts; going on
    // would take a modulo by zero buckets.
    if (n == 0)
        return phf;
    // Rounded up: 11 keys make (11 + 4) / 5 = 3 buckets.
    const size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
    std::vector<PerfectHash> hashes;
    std::vector<std::vector<size_t>> buckets(bucket_count);
    for (size_t i = 0; i < n; ++i) {
        hashes.push_back(perfect_hash(hash_key, keys[i]));
        buckets[hashes.back().g % bucket_count].push_back(i);
    }
    std::vector<size_t> order(bucket_count);
    for (size_t i = 0; i < bucket_count; ++i)
        order[i] = i;
    // Large buckets need several free slots at once, so they go first while the table is empty.
    // The stable sort keeps ties in index order and the result repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

    phf.displacements.assign(bucket_count, {0, 0});
    std::vector<std::optional<size_t>> slots(n);
    // Holds the number of the last attempt that touched each slot, so nothing is cleared between
    // attempts. Attempts count from 1, so the initial zeros match none.
    std::vector<uint64_t> tried(n, 0);
    uint64_t generation = 0;
    std::vector<uint32_t> placed;
    const auto size = static_cast<uint32_t>(n);
    for (size_t bucket : order) {
        const auto& members = buckets[bucket];
        if (members.empty())
            continue;
        bool done = false;
        // With n = 7 and two members whose f2 are 3 and 5, the pair (0, 4) gives slots 0 and 2.
        // Lookups must use the same formula, 32-bit wraparound included.
        for (uint32_t d1 = 0; d1 < size && !done; ++d1) {
            for (uint32_t d2 = 0; d2 < size && !done; ++d2) {
                ++generation;
                placed.clear();
                bool fits = true;
                for (size_t key : members) {
                    uint32_t slot = displaced_slot(hashes[key], d1, d2, size);
                    // Refused when an earlier bucket holds the slot or a member of this bucket
                    // took it in the same attempt. Slots are filled only once the whole bucket
                    // fits, so a failed attempt leaves nothing to undo.
                    if (slots[slot] || tried[slot] == generation) {
                        fits = false;
                        break;
                    }
                    tried[slot] = generation;
                    placed.push_back(slot);
                }
                if (!fits)
                    continue;
                for (size_t i = 0; i < members.size(); ++i)
                    slots[placed[i]] = members[i];
                phf.displacements[bucket] = {d1, d2};
                done = true;
            }
        }
        // Duplicate keys share all three numbers and collide under every hash key, so they end
        // here.
        if (!done)
            return std::nullopt;
    }
    // n keys in n distinct slots leave none empty, so each optional holds a value.
    for (auto& slot : slots)
        phf.slot_to_key.push_back(*slot);
    return phf;
}

Result<std::string> compress(std::string_view content, int quality) {
    size_t bound = BrotliEncoderMaxCompressedSize(content.size());
    if (bound == 0)
        bound = content.size() + 1024;
    std::string out(bound, '\0');
    // Capacity going in, stream length coming out.
    size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const uint8_t*>(content.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        return std::unexpected(std::string("brotli compression failed"));
    }
    out.resize(size);
    return out;
}

bool is_script(std::string_view key) {
    return key.ends_with(".js") || key.ends_with(".mjs");
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only the text, so the needle must be lower case.
size_t find_ignore_case(std::string_view text, std::string_view needle, size_t from) {
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

// Whether the attribute text of a start tag has an attribute named exactly "src".
bool has_src_attribute(std::string_view attributes) {
    // A hit counts only as a whole name: data-src fails on the '-' before it, srcset on the 's'
    // after it, and the search moves on to the next hit.
    for (size_t at = find_ignore_case(attributes, "src", 0); at != std::string_view::npos;
         at = find_ignore_case(attributes, "src", at + 1)) {
        bool starts_name = at == 0 || attributes[at - 1] == ' ' || attributes[at - 1] == '\t' ||
                           attributes[at - 1] == '\n' || attributes[at - 1] == '\r';
        size_t after = at + 3;
        while (after < attributes.size() && attributes[after] == ' ')
            ++after;
        bool ends_name = after >= attributes.size() || attributes[after] == '=' || attributes[after] == '>' ||
                         attributes[after] == '/';
        if (starts_name && ends_name)
            return true;
    }
    return false;
}

class Writer {
  public:
    // Shifts emit the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    }
    std::string out;
};

}  // namespace

std::string script_hash(std::string_view script) {
    std::string text;
    text.reserve(script.size());
    // HTML parsing turns CR LF into LF before a script's text is hashed, so the raw bytes would
    // give another hash. A CR not followed by LF stays.
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')
            continue;
        text.push_back(script[i]);
    }
    return fmt::format("'sha256-{}'", base64_encode(sha256(text)));
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
    // The results are views into html and must not outlive it.
    std::vector<std::string_view> scripts;
    size_t at = 0;
    while ((at = find_ignore_case(html, "<script", at)) != std::string_view::npos) {
        size_t name_end = at + 7;
        // The name must end here, or a longer one such as "<scripts" would match.
        if (name_end < html.size() && html[name_end] != '>' && html[name_end] != ' ' && html[name_end] != '\t' &&
            html[name_end] != '\n' && html[name_end] != '\r' && html[name_end] != '/') {
            at = name_end;
            continue;
        }
        size_t tag_end = html.find('>', name_end);
        if (tag_end == std::string_view::npos)
            break;
        size_t close = find_ignore_case(html, "</script", tag_end + 1);
        if (close == std::string_view::npos)
            break;
        if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
            // In "<script>a()</script>" tag_end is 7 and close is 11, which gives 3 characters
            // from position 8.
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        // Resuming behind the 8 characters of "</script" keeps a "<script" inside a script's own
        // text from counting as an element.
        at = close + 8;
    }
    return scripts;
}

Result<std::vector<EmbeddedSource>> collect_front_end_files(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::unexpected(fmt::format("not a folder: {}", folder.string()));
    std::vector<EmbeddedSource> files;
    // The error_code forms do not throw: a failed step ends the loop and is reported after it.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        auto content = read_file_bytes(it->path());
        if (!content)
            return std::unexpected(fmt::format("cannot read {}: {}", it->path().string(), content.error()));
        // A file at assets/app.js below the folder gets the key "/assets/app.js".
        files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(*content)});
    }
    if (ec)
        return std::unexpected(fmt::format("cannot walk {}: {}", folder.string(), os_error_text(ec)));
    // Directory order is unspecified; sorting gives equal folders equal blobs.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

Result<std::string> build_embedded_blob(const std::vector<EmbeddedSource>& files, const BlobOptions& options) {
    std::vector<std::string_view> file_keys;
    std::vector<std::string> streams;
    std::vector<std::string> script_hashes;
    std::vector<std::string_view> page_keys;
    std::vector<std::vector<std::string>> page_hashes;
    // streams and file_keys run parallel to files, page_hashes to page_keys. The keys are views
    // into files.
    for (const auto& file : files) {
        file_keys.push_back(file.key);
        streams.push_back(TRY(compress(file.content, options.brotli_quality)));
        if (is_script(file.key))
            script_hashes.push_back(script_hash(file.content));
        if (file.key.ends_with(".html")) {
            std::vector<std::string> hashes;
            for (auto script : inline_scripts(file.content))
                hashes.push_back(script_hash(script));
            // A page without inline scripts gets no page entry.
            if (!hashes.empty()) {
                page_keys.push_back(file.key);
                page_hashes.push_back(std::move(hashes));
            }
        }
    }

    std::optional<Phf> file_phf, page_phf;
    uint64_t hash_key = kFirstHashKey;
    // The header has room for one key, so both maps must succeed under the same one; a failure of
    // either moves both on.
    for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt, ++hash_key) {
        file_phf = place_keys(hash_key, file_keys);
        page_phf = file_phf ? place_keys(hash_key, page_keys) : std::nullopt;
        if (file_phf && page_phf)
            break;
    }
    if (!file_phf || !page_phf)
        return std::unexpected(std::string("no perfect hash found for the front-end files"));

    // String refs: the script hashes, then each page's list in slot order.
    std::vector<std::string_view> ref_texts(script_hashes.begin(), script_hashes.end());
    std::vector<std::pair<uint64_t, uint64_t>> page_ranges;
    // With 3 script hashes, a first page with 2 hashes gets the range (3, 2) and the next page
    // starts at 5.
    for (size_t key : page_phf->slot_to_key) {
        page_ranges.emplace_back(ref_texts.size(), page_hashes[key].size());
        ref_texts.insert(ref_texts.end(), page_hashes[key].begin(), page_hashes[key].end());
    }

    // 8 bytes of magic, 8 of hash key and six 8-byte counts.
    const uint64_t header = 64;
    // Two files, one script hash and no pages make 64 + 8 + 64 + 16 = 152. Any change to a record
    // below must change its factor here.
    uint64_t heap = header + 8 * file_phf->displacements.size() + 32 * files.size() + 16 * ref_texts.size() +
                    8 * page_phf->displacements.size() + 32 * page_keys.size();
    std::string heap_bytes;
    // Returns the offset from the blob's start, not from the start of heap_bytes.
    auto place = [&](std::string_view bytes) {
        uint64_t offset = heap + heap_bytes.size();
        heap_bytes.append(bytes);
        return offset;
    };

    Writer w;
    w.out.append(kEmbeddedMagic);
    w.u64(hash_key);
    for (uint64_t count :
         {uint64_t(file_phf->displacements.size()), uint64_t(files.size()), uint64_t(ref_texts.size()),
          uint64_t(script_hashes.size()), uint64_t(page_phf->displacements.size()), uint64_t(page_keys.size())}) {
        w.u64(count);
    }
    for (auto [d1, d2] : file_phf->displacements)
        w.u32(d1), w.u32(d2);
    for (size_t key : file_phf->slot_to_key) {
        w.u64(place(files[key].key));
        w.u64(files[key].key.size());
        w.u64(place(streams[key]));
        w.u64(streams[key].size());
    }
    for (auto text : ref_texts) {
        w.u64(place(text));
        w.u64(text.size());
    }
    for (auto [d1, d2] : page_phf->displacements)
        w.u32(d1), w.u32(d2);
    for (size_t i = 0; i < page_phf->slot_to_key.size(); ++i) {
        std::string_view key = page_keys[page_phf->slot_to_key[i]];
        w.u64(place(key));
        w.u64(key.size());
        // An index into the string refs, not a byte offset.
        w.u64(page_ranges[i].first);
        w.u64(page_ranges[i].second);
    }
    // w.out is exactly heap bytes long at this point, which makes the offsets handed out by place
    // come true.
    w.out += heap_bytes;
    return std::move(w.out);
}

}  // namespace context
