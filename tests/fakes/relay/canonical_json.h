// The relay signs and encrypts the exact bytes of the inner object, so it insists on one spelling of it:
// compact (no white space between tokens) with every object's keys in ascending byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fakes {

// Nothing when the text is canonical JSON, else what is wrong with it.
std::optional<std::string> canonical_json_fault(std::string_view text);

}  // namespace fakes
