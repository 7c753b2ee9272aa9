// The canvas and node commands: each checks its parameters and builds the tool's request (a pure
// function, so the command line and limit can be checked without a run), then runs the tool once and
// replies with its data unchanged. Every failure is the JSON text of a JimengError.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json/value_read.h"
#include "core/result.h"
#include "jimeng/command_road.h"
#include "jimeng/error.h"
#include "jimeng/params.h"
#include "jimeng/paths.h"
#include "jimeng/runner.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

ToolCall canvas_ls_call();
std::expected<ToolCall, JimengError> canvas_create_call(const CanvasCreateParams& params);
std::expected<ToolCall, JimengError> node_create_call(const NodeCreateParams& params);
std::expected<ToolCall, JimengError> node_upscale_call(const NodeUpscaleParams& params);

// The command bodies on resolved paths and settings.
std::expected<json::Value, JimengError> canvas_ls(const JimengPaths& paths, const JimengSettings& settings);
std::expected<json::Value, JimengError> canvas_create(const CanvasCreateParams& params, const JimengPaths& paths,
                                                      const JimengSettings& settings);
std::expected<json::Value, JimengError> node_create(const NodeCreateParams& params, const JimengPaths& paths,
                                                    const JimengSettings& settings);
std::expected<json::Value, JimengError> node_upscale(const NodeUpscaleParams& params, const JimengPaths& paths,
                                                     const JimengSettings& settings);

// The commands as the front end calls them.
Result<json::Value> jimeng_canvas_ls(const fw::AppHandle& app);
Result<json::Value> jimeng_canvas_create(const fw::AppHandle& app, const CanvasCreateParams& params);
Result<json::Value> jimeng_node_create(const fw::AppHandle& app, const NodeCreateParams& params);
Result<json::Value> jimeng_node_upscale(const fw::AppHandle& app, const NodeUpscaleParams& params);

}  // namespace jimeng
