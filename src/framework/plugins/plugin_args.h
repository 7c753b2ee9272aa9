// Reading the arguments of the framework's own commands from a request's JSON payload.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace fw::plugins {

// The member of the payload object (or of `object` when given), or nothing.
const Json* member(const Request& request, std::string_view key);
const Json* member_of(const Json* object, std::string_view key);

// "invalid args `key` for command `command`: command command missing required key key"
std::string missing_key(std::string_view command, std::string_view key);
std::string wrong_type(std::string_view command, std::string_view key, std::string_view expected);

Result<std::string> required_text(const Request& request, std::string_view command, std::string_view key);
std::optional<std::string> optional_text(const Json* object, std::string_view key);
bool flag(const Json* object, std::string_view key, bool fallback = false);

}  // namespace fw::plugins
