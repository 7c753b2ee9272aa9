/*
 * Turns the launch settings into an ordered list of variables and that list into one comparable
 * text. The order of the pairs is part of the fingerprint, so equal settings must add them in the
 * same order.
 */
#include "voice_service/env.h"

#include "director_service/launcher.h"
#include "sidecar/program.h"

namespace voice_service {

EnvPairs voice_sidecar_env(std::string_view relay_base, std::string_view session_id, std::string_view comfy_url,
                           std::string_view indextts_url, bool indextts_enabled) {
    EnvPairs env;
    // Without a session the relay address is not used, so a change to it alone leaves the
    // fingerprint as it was.
    if (!session_id.empty()) {
        env.emplace_back("VOICE_LLM_BASE_URL", sidecar::relay_director_endpoint(relay_base));
        env.emplace_back("VOICE_LLM_API_KEY", std::string(session_id));
        env.emplace_back("VOICE_LLM_MODEL", std::string(director_service::kDirectorModel));
    }
    if (!comfy_url.empty())
        env.emplace_back("VOICE_COMFY_URL", std::string(comfy_url));
    if (!indextts_url.empty())
        env.emplace_back("VOICE_INDEXTTS_URL", std::string(indextts_url));
    // Set in both cases, so the list is never empty.
    env.emplace_back("VOICE_INDEXTTS_DISABLED", indextts_enabled ? "0" : "1");
    return env;
}

std::string voice_env_fingerprint(const EnvPairs& env) {
    std::string out;
    for (const auto& [name, value] : env) {
        if (!out.empty())
            out += '\n';
        out += name + "=" + value;
    }
    return out;
}

}  // namespace voice_service
