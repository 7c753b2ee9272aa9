// The voice studio: one instance of the voice sidecar running with the configuration the front end
// passes (restarted when this run started it with another one), shown in the window "voice".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "framework/app.h"
#include "voice_service/env.h"
#include "voice_service/handle.h"

namespace voice_service {

inline constexpr std::string_view kVoiceProgram = "voice-sidecar";
inline constexpr std::string_view kVoiceLogName = "voice-sidecar.log";

Result<std::filesystem::path> voice_sidecar_exe(const std::optional<std::filesystem::path>& executable_dir);
// The output file as messages name it; "应用数据目录/voice-sidecar.log" when the folder is unknown.
std::string voice_sidecar_log_path(const fw::AppHandle& app);

// Under the start lock: reuses, restarts or starts the sidecar so that ours answers with `env`.
Status ensure_voice_sidecar(const fw::AppHandle& app, TarnisVoiceSidecar& handle, const EnvPairs& env,
                            const std::string& fingerprint);

Status open_voice_studio(const fw::AppHandle& app, const std::string& session_id, const std::string& brand,
                         const std::string& comfy_url, const std::string& indextts_url, bool indextts_enabled);

}  // namespace voice_service
