// Scalar readers from a parsed JSON value, with the reader's standard refusal texts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace json {

using Value = nlohmann::json;

std::string unexpected_text(const Value& v);
Result<std::string> as_string(const Value&);
Result<std::int64_t> as_i64(const Value&);
Result<std::uint64_t> as_u64(const Value&);
Result<std::uint32_t> as_u32(const Value&);
Result<std::uint16_t> as_u16(const Value&);
Result<double> as_f64(const Value&);
Result<bool> as_bool(const Value&);
Result<std::vector<std::uint8_t>> as_bytes(const Value&);

}  // namespace json
