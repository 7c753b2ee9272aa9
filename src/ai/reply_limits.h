// How much of a vendor's reply the providers read: whole replies are held in memory before they are
// parsed, so they are bounded while they arrive; an error reply only serves to word the error.
#pragma once

#include <cstdint>

namespace ai {

inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxErrorReplyBytes = std::uint64_t{1} << 20;

}  // namespace ai
