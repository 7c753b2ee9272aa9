/*
 * Turns version texts into lists of numbers and compares them position by position. No failure is
 * reported: a text without readable numbers gives an empty list and compares as zeros. The
 * comparison does not strip a leading "v" itself; that is a separate call.
 */
#include "commands/update/versions.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/text.h"

namespace commands::update {
namespace {

// An optional single "+", then one or more ASCII digits, at most 4294967295.
std::optional<std::uint32_t> read_piece(std::string_view piece) {
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    if (piece.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value stays within 32 bits before the next step and the
        // 64-bit product cannot overflow.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint32_t> parse_version_numbers(std::string_view version) {
    // "1.2.0-beta.3" is cut to "1.2.0", so a pre-release compares equal to its release.
    version = version.substr(0, version.find('-'));
    std::vector<std::uint32_t> numbers;
    while (true) {
        auto dot = version.find('.');
        // An unreadable piece is dropped, not counted as 0, so later numbers move forward: "1.x.3"
        // gives 1, 3.
        if (auto number = read_piece(version.substr(0, dot)))
            numbers.push_back(*number);
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

bool version_less_than(std::string_view a, std::string_view b) {
    auto left = parse_version_numbers(a);
    auto right = parse_version_numbers(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // "1.2" against "1.2.1" compares 0 with 1 at the third position and is lower; "1.2" and
        // "1.2.0" are equal.
        std::uint32_t x = i < left.size() ? left[i] : 0;
        std::uint32_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

std::string_view strip_version_prefix(std::string_view version) {
    version = text::trim(version);
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
        version.remove_prefix(1);
    return version;
}

}  // namespace commands::update
