// Which models the relay offers: the logged-in user's switches of one model type, and the public lists
// of video, image and text models.
#pragma once

#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

struct ModelSwitchesDto {
    std::vector<std::string> enabled;
    std::vector<std::string> disabled;
};

constexpr auto json_record(json::For<ModelSwitchesDto>) {
    return json::record<ModelSwitchesDto>("ModelSwitchesDto", json::field("enabled", &ModelSwitchesDto::enabled),
                                          json::field("disabled", &ModelSwitchesDto::disabled));
}
std::string to_json_text(const ModelSwitchesDto& switches);

// The texts of the reply's "models" (enabled) and "disabled" arrays, other elements skipped.
ModelSwitchesDto model_switches_of(const json::Value& reply);

// "relay session not logged in" before anything else; then the signed road to "/api/relay/models".
Result<ModelSwitchesDto> get_model_switches(const fw::AppHandle& app, const std::string& model_type);

// No login: the public list of the type ("video", "image", "text"), logged under the command's name.
Result<std::vector<std::string>> get_available_models(const fw::AppHandle& app, std::string_view command,
                                                      std::string_view model_type);

}  // namespace commands::ai
