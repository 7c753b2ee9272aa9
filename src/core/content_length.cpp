/*
 * Parses a length in two passes: a character filter over the whole text, then a decimal that must
 * use up all that remains.
 */
#include "core/content_length.h"

#include <charconv>

namespace http {

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    for (char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return std::nullopt;
    // from_chars accepts no plus sign, so one is dropped here; "++5" still fails.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace http
