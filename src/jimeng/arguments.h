// The tool's argument lists built from the commands' parameter records, after the checks that refuse
// bad values with a message for the user (kind "other", code -5), and the terminal status of an
// operation read from the tool's data. All pure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jimeng/error.h"
#include "jimeng/params.h"

namespace jimeng {

using ArgList = std::vector<std::string>;

// The trimmed text when it is given and not blank.
std::optional<std::string> given(const std::optional<std::string>& value);
// A value that stands where the tool may read an option would let a caller slip one in (a reserved one
// among them), so such values may not begin with "-".
bool looks_like_option(std::string_view value);

std::expected<ArgList, JimengError> build_canvas_create_args(const CanvasCreateParams& params);
std::expected<ArgList, JimengError> build_node_upscale_args(const NodeUpscaleParams& params);
std::expected<ArgList, JimengError> build_resource_upload_args(const ResourceUploadParams& params);
// The pass-through options of node creation, keys in ascending byte order. Names the bridge manages
// itself are refused by the caller, not here.
std::expected<ArgList, JimengError> build_passthrough_flag_args(const PassThroughFlags& flags);

// 1 to 64 characters of a-z, 0-9 and "-", not starting with "-".
bool is_valid_flag_name(std::string_view name);

// "succeeded", "failed", or nothing while the operation is still open.
std::optional<std::string> operation_terminal_status(const json::Value& data);

}  // namespace jimeng
