// The voice sidecar's configuration: the variables it is started with, and the fingerprint that tells
// whether a running instance was started with the same ones.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voice_service {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The session id, ComfyUI address and IndexTTS address come trimmed; the base address as it is. Without
// a session id the model variables are left out; empty addresses are left out.
EnvPairs voice_sidecar_env(std::string_view relay_base, std::string_view session_id, std::string_view comfy_url,
                           std::string_view indextts_url, bool indextts_enabled);

// "NAME=value" per pair, joined by line feeds. It holds the session id, so it only ever lives in memory.
std::string voice_env_fingerprint(const EnvPairs& env);

}  // namespace voice_service
