// The updater's reading of version texts. It is deliberately forgiving and narrow: each "."-separated
// piece before the first "-" that reads as an unsigned 32-bit number counts, anything else is passed over,
// so "V2.0.0" reads as 0.0 and is lower than "1.5.0".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace commands::update {

std::vector<std::uint32_t> parse_version_numbers(std::string_view version);

// Whether a is lower than b, a missing position counting 0.
bool version_less_than(std::string_view a, std::string_view b);

// Without white space at both ends and without every leading "v" or "V".
std::string_view strip_version_prefix(std::string_view version);

}  // namespace commands::update
