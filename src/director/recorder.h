// The director recorder: screenshots and screen recordings that the director desks send become assets
// of a project. The file is stored first, then its row; every window hears of the new asset through
// "viewfinder://asset-saved", and the reply is the stored file's reference.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "director/current_project.h"
#include "framework/app.h"

namespace director {

inline constexpr std::string_view kRecorderTarget = "app_lib::director::recorder";
inline constexpr std::string_view kAssetSavedEvent = "viewfinder://asset-saved";

struct RecordingArgs {
    std::string project_id;
    std::string base64;
    std::string file_name;
    std::string mime_type;
    std::optional<std::string> scene_id;
    std::optional<std::string> scene_name;
    std::optional<std::string> camera_name;
    std::optional<std::string> stage_name;
};

// The asset names: the trimmed file name without one ".png" (or "截图 HH:MM:SS" in UTC when it is blank);
// for a recording with a scene, the trimmed file name without ".mp4" then ".webm", trimmed again, else
// (no scene, or nothing left) "录屏 HH:MM:SS".
std::string screenshot_name(std::string_view file_name, std::chrono::system_clock::time_point now);
std::string recording_name(std::string_view file_name, bool has_scene, std::chrono::system_clock::time_point now);

// Always stored as "image/png" whatever `mime_type` says: the desks send PNG captures.
Result<std::string> save_director_screenshot(const fw::AppHandle& app, const DirectorProject& project,
                                             const core::Clock& clock, const std::string& project_id,
                                             const std::string& base64, const std::string& file_name,
                                             const std::string& mime_type);
Result<std::string> store_recording_asset(const fw::AppHandle& app, const DirectorProject& project,
                                          const core::Clock& clock, RecordingArgs args);

}  // namespace director
