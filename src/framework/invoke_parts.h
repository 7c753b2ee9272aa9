// Long texts of an invoke's argument (a whole file in base64) that a page sends in parts before the invoke
// itself, so that neither the page nor the transport ever holds the text whole in one message: the page
// encodes and sends one piece at a time and drops it, the transport appends it here, and the invoke then
// names the texts it takes ({"member": id}), which become members of its argument object without a copy.
//
// A part is {"id": text, "at": offset, "total": the text's whole length, "text": the piece}, sent for the
// command that will take the text; pieces come in order, each where the last ended. The transport admits a
// part only from a caller that may invoke that command, before it comes here. A text belongs to the page
// that sent it (its owner, as the transport names the caller) and to its command, and is taken once, whole.
//
// What waits here is bounded for each page on its own (a text's length, the bytes of its texts and their
// number), so that one page's texts never refuse another's; the pages holding texts at once are bounded
// too, a last bound on the whole that only a transport's own callers can reach. A text no part has reached
// for the idle limit is dropped with its room, by a timer, whether or not another part comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.h"
#include "framework/types.h"

namespace fw {

struct InvokePartsLimits {
    // The largest file whose base64 one text may hold; the page is told it and checks it before reading.
    std::uint64_t file_bytes = 0;
    // The texts one page may have being assembled at once: their bytes and their number.
    std::uint64_t bytes_per_page = 0;
    std::size_t texts_per_page = 8;
    // Pages with texts being assembled at once.
    std::size_t pages = 16;
    // A text no part has reached for this long is dropped.
    std::chrono::milliseconds idle{std::chrono::minutes(2)};

    constexpr std::uint64_t text_bytes() const { return (file_bytes + 2) / 3 * 4; }
};

// The real window's: a file of up to 2 GiB from each page, and no more than that being sent by it at once.
inline constexpr InvokePartsLimits kWindowParts{.file_bytes = 2ull << 30, .bytes_per_page = ((2ull << 30) + 2) / 3 * 4};
// Browser mode's: a file of up to 512 MiB, two of them at once from each page.
inline constexpr InvokePartsLimits kBridgeParts{.file_bytes = 512ull << 20,
                                                .bytes_per_page = 2 * (((512ull << 20) + 2) / 3 * 4)};

class InvokeParts {
  public:
    explicit InvokeParts(InvokePartsLimits limits);
    ~InvokeParts();
    InvokeParts(const InvokeParts&) = delete;
    InvokeParts& operator=(const InvokeParts&) = delete;

    // Reads a part message ({"id", "at", "total", "text"}) and adds its piece to the owner's text for `cmd`.
    Status add(std::string_view owner, std::string_view cmd, const Json& part);
    Status append(std::string_view owner, std::string_view cmd, std::string_view id, std::uint64_t at,
                  std::uint64_t total, std::string_view piece);

    // Moves each text that `parts` ({"member": id}) names into the payload's argument object as that member;
    // the texts are taken out of the store whatever the outcome. Fails when one is missing, not whole, sent
    // for another command, or its member is given, and for a payload that is no object (a byte body has no
    // members).
    Status fill(std::string_view owner, std::string_view cmd, const Json& parts, Payload& payload);

    std::uint64_t bytes_held() const;
    const InvokePartsLimits& limits() const { return limits_; }

  private:
    struct Text {
        std::string cmd;
        std::string bytes;
        std::uint64_t total = 0;
        std::chrono::steady_clock::time_point touched;
    };
    struct Page {
        std::uint64_t reserved = 0;  // the totals of its texts being assembled
        std::size_t texts = 0;
    };
    using Key = std::pair<std::string, std::string>;  // owner, id
    std::map<Key, Text>::iterator erase_locked(std::map<Key, Text>::iterator text);
    // Drops the idle texts, each when its time comes, until the store ends.
    void sweep(std::stop_token stop);

    const InvokePartsLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable_any first_text_;
    std::map<Key, Text> texts_;
    std::map<std::string, Page, std::less<>> pages_;
    // Last, so that it stops before the texts it sweeps go.
    std::jthread sweeper_;
};

}  // namespace fw
