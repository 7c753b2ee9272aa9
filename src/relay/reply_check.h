// Whether a relay reply counts as a success, and the one error text a failed reply becomes: its status,
// the relay's own message when the body carries one, and the relay's trace identifier for after-sales
// support.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/json/value_read.h"
#include "core/result.h"

namespace relay {

// An error reply's body is read this far and no further: only its first 500 characters are ever shown.
inline constexpr std::uint64_t kMaxErrorBodyBytes = 1u << 20;

// "[{status}] {message}", plus a line feed and "售后编号：{trace_id}" when the reply is an object whose
// "trace_id" is a text that is not blank (trimmed).
std::string format_relay_error(std::uint16_t status, std::string_view message, const json::Value& reply);

// The response unchanged for a status from 200 to 299; otherwise the error text: the relay's "error"
// text when the body is a JSON object that has one, else the first 500 characters of the body (decoded
// by the charset of its content type, UTF-8 by default) or "(empty body)".
Result<http::Response> check_relay_response(http::Response response);

// What an error text shows of a reply body: its first 500 characters, or "(empty body)".
std::string_view shown_error_body(std::string_view body);

}  // namespace relay
