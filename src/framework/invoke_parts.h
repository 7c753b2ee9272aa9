// Long texts of an invoke's argument (a whole file in base64) that a page sends in parts before the invoke
// itself, so that neither the page nor the transport ever holds the text whole in one message: the page
// encodes and sends one piece at a time and drops it, the transport appends it here, and the invoke then
// names the texts it takes ({"member": id}), which become members of its argument object without a copy.
//
// A part is {"id": text, "at": offset, "total": the text's whole length, "text": the piece}; pieces come in
// order, each where the last ended. A text belongs to the page that sent it (its owner, as the transport
// names the caller) and is taken once, whole. What waits here is bounded: a text's length, the bytes of all
// texts and their number; a text no part has reached for a while is dropped, with its room.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/types.h"

namespace fw {

struct InvokePartsLimits {
    // The largest file whose base64 one text may hold; the page is told it and checks it before reading.
    std::uint64_t file_bytes = 0;
    // All texts being assembled at once.
    std::uint64_t bytes_in_all = 0;
    std::size_t texts = 8;
    // A text no part has reached for this long is dropped.
    std::chrono::milliseconds idle{std::chrono::minutes(2)};

    constexpr std::uint64_t text_bytes() const { return (file_bytes + 2) / 3 * 4; }
};

// The real window's: a file of up to 2 GiB, and no more than that being sent at once.
inline constexpr InvokePartsLimits kWindowParts{.file_bytes = 2ull << 30, .bytes_in_all = ((2ull << 30) + 2) / 3 * 4};
// Browser mode's: a file of up to 512 MiB, two of them at once.
inline constexpr InvokePartsLimits kBridgeParts{.file_bytes = 512ull << 20,
                                                .bytes_in_all = 2 * (((512ull << 20) + 2) / 3 * 4)};

class InvokeParts {
  public:
    explicit InvokeParts(InvokePartsLimits limits) : limits_(limits) {}

    // Reads a part message ({"id", "at", "total", "text"}) and adds its piece to the owner's text.
    Status add(std::string_view owner, const Json& part);
    Status append(std::string_view owner, std::string_view id, std::uint64_t at, std::uint64_t total,
                  std::string_view piece);

    // Moves each text that `parts` ({"member": id}) names into the payload's argument object as that member;
    // the texts are taken out of the store whatever the outcome. Fails when one is missing, not whole, or its
    // member is given, and for a payload that is no object (a byte body has no members).
    Status fill(std::string_view owner, const Json& parts, Payload& payload);

    std::uint64_t bytes_held() const;
    const InvokePartsLimits& limits() const { return limits_; }

  private:
    struct Text {
        std::string bytes;
        std::uint64_t total = 0;
        std::chrono::steady_clock::time_point touched;
    };
    using Key = std::pair<std::string, std::string>;  // owner, id
    void drop_idle_locked(std::chrono::steady_clock::time_point now);

    const InvokePartsLimits limits_;
    mutable std::mutex mutex_;
    std::map<Key, Text> texts_;
    std::uint64_t reserved_ = 0;  // the totals of the texts being assembled
};

}  // namespace fw
