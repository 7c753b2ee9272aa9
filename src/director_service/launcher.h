// The AI director desk: its sidecar program on a loopback port and the window "director" that shows it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "framework/app.h"
#include "sidecar/settings.h"

namespace director_service {

inline constexpr std::string_view kDirectorProgram = "director-sidecar";
inline constexpr std::string_view kDirectorModel = "deepseek-chat";
// The relay base address when no relay configuration is registered.
inline constexpr std::string_view kFallbackRelayBase = "http://127.0.0.1:8444";

// One GET of the health address without any proxy; true for a 2xx status within the time limit.
bool check_director_health(const sidecar::DirectorSettings& settings);

Result<std::filesystem::path> director_sidecar_exe(const std::optional<std::filesystem::path>& executable_dir);
// The resource folder joined with "resources" and "director-web".
Result<std::filesystem::path> director_web_root(const fw::AppHandle& app);
// The relay's director endpoint, from the registered relay configuration (or the fallback base).
std::string director_llm_base_url(const fw::AppHandle& app);
std::string director_port_text(const sidecar::DirectorSettings& settings);

// Focuses an open director window; otherwise makes sure our sidecar answers (starting it when nothing
// does) and opens the window on it.
Status open_tarnis_director(const fw::AppHandle& app, const std::string& session_id, const std::string& brand);

}  // namespace director_service
