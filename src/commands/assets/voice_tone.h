// A voice of the voice studio sent to a project: its "/media/" audio is fetched from the studio, stored
// as an asset file, and recorded as a new "voice_tone" asset named after the character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/assets/settings.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

// Refuses anything but "/media/" followed by plain path segments (no "..", "%", "?", "#", "\",
// control characters or empty segments), so that nothing but the studio's media can be asked for.
Status check_voice_media_path(std::string_view media_path);

// The stored extension: the lower-cased text after the last "." if it is an audio type the studio serves.
Result<std::string> voice_media_extension(std::string_view media_path);

// The base name, or the base name with "（配音台 n）" for the first n from 2 that no existing name has.
std::string unique_voice_tone_name(const std::string& base, const std::vector<std::string>& existing);

// The reply is "已送入音色「{name}」".
Result<std::string> store_voice_tone_asset(const StoreFolders& folders, const AssetSettings& settings,
                                           std::string_view project_id, std::string_view media_path,
                                           std::string_view character_name, std::string_view instruct,
                                           std::optional<double> duration);

}  // namespace commands::assets
