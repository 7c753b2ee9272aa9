// Reading RFC 3339 date-times ("2026-12-14T15:21:02Z", "2026-12-14T23:21:02.5+08:00") as Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// The instant in whole seconds since 1970-01-01T00:00:00Z (fractions dropped toward the past), or nothing
// when the text is not an RFC 3339 date-time: four-digit year, real calendar dates, "T", "t" or a space
// between date and time, a second of 60 (a leap second) allowed, and "Z", "z" or "+hh:mm"/"-hh:mm" as
// the offset, which is required.
std::optional<std::int64_t> parse_rfc3339_unix_secs(std::string_view text);

}  // namespace core
