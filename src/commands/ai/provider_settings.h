// What the user gives the local AI providers: API keys and the ComfyUI server address, held in memory
// by the providers until the program exits; and the models the providers list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ai/registry.h"
#include "core/result.h"

namespace commands::ai {

// The key is trimmed of Unicode white space at both ends; "Unknown provider: {id}" for an unknown id.
Status set_api_key(const std::shared_ptr<::ai::AiProviders>& providers, const std::string& provider,
                   const std::string& api_key);
// Stored as given for "comfyui"; accepted and ignored for the other providers.
Status set_provider_base_url(const std::shared_ptr<::ai::AiProviders>& providers, const std::string& provider,
                             const std::string& base_url);
std::vector<std::string> list_models(const std::shared_ptr<::ai::AiProviders>& providers);

}  // namespace commands::ai
