/*
 * Stores a screenshot or recording as an asset file, then records and announces it. Both savers
 * resolve the project, save the file, let file_entry derive the references, entry id and time,
 * build the row's JSON and hand it to record_and_announce. A failed save returns its error before
 * a row or an event exists. The caller and the event get the reference the save returned, while
 * the row and its JSON use the rebuilt one.
 */
#include "director/recorder.h"

#include <fmt/format.h>

#include "commands/assets/files.h"
#include "commands/assets/table.h"
#include "core/json/write.h"
#include "core/log.h"
#include "core/text.h"

namespace director {
namespace {

namespace assets = commands::assets;
using json::Value;

// Written into every recording's entry as its size; the video itself is not measured here.
constexpr int kRecordedVideoWidth = 1920;
constexpr int kRecordedVideoHeight = 1080;

// "HH:MM:SS" of the time in UTC.
std::string utc_time_of_day(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // floor rounds down even before 1970, where a plain cast would round towards zero.
    const auto seconds = floor<std::chrono::seconds>(now).time_since_epoch().count();
    // The remainder of a negative number is negative in C++, so a day is added and reduced again:
    // -1 becomes 86399, which is 23:59:59.
    const auto of_day = ((seconds % 86400) + 86400) % 86400;
    return fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
}

// Cuts the suffix at most once and matches case exactly, so ".PNG" stays when ".png" is asked for.
// The result views the caller's buffer.
std::string_view without_suffix(std::string_view text, std::string_view suffix) {
    if (text.ends_with(suffix))
        text.remove_suffix(suffix.size());
    return text;
}

// What every stored capture shares: when it was filed, which row names it and the id of its entry.
struct Filed {
    // The id after resolving, so the placeholder appears here only when no project was set.
    std::string project_id;
    std::string returned_ref;
    // Serves as the row's id and as the file reference inside its JSON.
    std::string row_ref;
    // Links the entry in the list to the "current" id beside it, so both must be the same text.
    std::string entry_id;
    // Read from the clock once, so the times in the row and in its JSON agree.
    std::int64_t time_ms = 0;
};

// The row reference is rebuilt from the file id, so that the row always names the resolved project even
// if the asset library ever words its references differently.
Filed file_entry(std::string project_id, std::string returned_ref, const core::Clock& clock) {
    std::string_view file_id = returned_ref;
    // The loops strip repeated prefixes too: with project "p1", both "asset:p1/abc" and
    // "asset:asset:p1/abc" leave "abc".
    while (file_id.starts_with("asset:"))
        file_id.remove_prefix(6);
    const std::string project_prefix = project_id + "/";
    while (file_id.starts_with(project_prefix))
        file_id.remove_prefix(project_prefix.size());
    Filed filed;
    // Must come before the moves below: file_id is a view into returned_ref, and project_id is
    // still needed here.
    filed.row_ref = assets::asset_file_ref(project_id, file_id);
    filed.project_id = std::move(project_id);
    filed.returned_ref = std::move(returned_ref);
    filed.entry_id = assets::new_random_uuid();
    filed.time_ms = clock.now_ms();
    return filed;
}

// An absent text becomes JSON null, so its key is still present in the scene.
Value optional_text(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(nullptr);
}

// Writes the row (a failure is only logged: the file is stored and the desk still gets its reference),
// then tells every window.
void record_and_announce(const fw::AppHandle& app, const Filed& filed, std::string_view type, std::string name,
                         const Value& data, std::string_view log_word, Value event) {
    assets::AssetRecord row;
    row.id = filed.row_ref;
    row.project_id = filed.project_id;
    row.type = std::string(type);
    row.name = std::move(name);
    row.data_json = json::to_compact(data);
    row.created_at = filed.time_ms;
    row.updated_at = filed.time_ms;
    if (auto stored = assets::upsert_asset(commands::project_state::store_folders(app), row); !stored)
        LOG_ERROR(kRecorderTarget, "upsert {}: {}", log_word, stored.error());
    // Set here for both kinds of capture, so callers supply only what differs, the type and the
    // scene.
    event["assetRef"] = filed.returned_ref;
    event["projectId"] = filed.project_id;
    app.emit(kAssetSavedEvent, event);
}

}  // namespace

// Trimming comes first, so that a name of blanks counts as missing and blanks after ".png" do not
// hide the suffix: " shot.png " gives "shot".
std::string screenshot_name(std::string_view file_name, std::chrono::system_clock::time_point now) {
    const std::string_view trimmed = text::trim(file_name);
    if (trimmed.empty())
        return fmt::format("截图 {}", utc_time_of_day(now));
    return std::string(without_suffix(trimmed, ".png"));
}

// ".mp4" is taken off before ".webm", so "a.webm.mp4" gives "a" but "a.mp4.webm" gives "a.mp4".
// The outer trim removes blanks left before the suffix. Without a scene the file name is ignored
// and the time is used.
std::string recording_name(std::string_view file_name, bool has_scene, std::chrono::system_clock::time_point now) {
    const std::string_view stem = text::trim(without_suffix(without_suffix(text::trim(file_name), ".mp4"), ".webm"));
    if (has_scene && !stem.empty())
        return std::string(stem);
    return fmt::format("录屏 {}", utc_time_of_day(now));
}

Result<std::string> save_director_screenshot(const fw::AppHandle& app, const DirectorProject& project,
                                             const core::Clock& clock, const std::string& project_id,
                                             const std::string& base64, const std::string& file_name,
                                             const std::string& /*mime_type*/) {
    // Resolved once and passed on, so the file, row and event name the same project even if
    // another one is opened meanwhile.
    std::string resolved = project.resolve(project_id);
    std::string name = screenshot_name(file_name, clock.now_system());
    // The caller's file name shapes only the display name; the asset library gets a fixed name and
    // type.
    std::string returned_ref = TRY(assets::save_asset_image(commands::project_state::store_folders(app), resolved,
                                                            base64, "screenshot.png", "image/png"));
    const Filed filed = file_entry(std::move(resolved), std::move(returned_ref), clock);

    Value image = Value::object();
    image["createdAt"] = filed.time_ms;
    image["id"] = filed.entry_id;
    image["imageRef"] = filed.row_ref;
    image["prompt"] = "";
    Value data = Value::object();
    // Points at the single entry of generatedImages by its id.
    data["currentImageId"] = filed.entry_id;
    data["fileRef"] = filed.row_ref;
    data["generatedImages"] = Value::array({image});
    data["imageUrl"] = filed.row_ref;

    Value event = Value::object();
    event["type"] = "image";
    record_and_announce(app, filed, "reference", std::move(name), data, "screenshot", std::move(event));
    return filed.returned_ref;
}

Result<std::string> store_recording_asset(const fw::AppHandle& app, const DirectorProject& project,
                                          const core::Clock& clock, RecordingArgs args) {
    std::string resolved = project.resolve(args.project_id);
    std::string returned_ref = TRY(assets::save_asset_video(commands::project_state::store_folders(app), resolved,
                                                            args.base64, args.file_name, args.mime_type));
    const Filed filed = file_entry(std::move(resolved), std::move(returned_ref), clock);

    // Blanks count as a scene: only a missing or empty id means none.
    const bool has_scene = args.scene_id && !args.scene_id->empty();
    // Stays null without a scene; has_scene then keeps it out of both the entry and the event.
    Value scene = nullptr;
    if (has_scene) {
        scene = Value::object();
        scene["cameraName"] = optional_text(args.camera_name);
        scene["exportedAt"] = filed.time_ms;
        scene["projectId"] = filed.project_id;
        scene["sceneId"] = *args.scene_id;
        scene["sceneName"] = optional_text(args.scene_name);
        scene["stageName"] = optional_text(args.stage_name);
    }
    std::string name = recording_name(args.file_name, has_scene, clock.now_system());

    Value video = Value::object();
    video["createdAt"] = filed.time_ms;
    if (has_scene)
        video["desk6"] = scene;
    // No duration arrives with the arguments used here, so 0 is stored, both here and in the data
    // around the entry.
    video["duration"] = 0;
    video["height"] = kRecordedVideoHeight;
    video["id"] = filed.entry_id;
    video["prompt"] = "";
    video["thumbnailRef"] = "";
    video["videoRef"] = filed.row_ref;
    video["width"] = kRecordedVideoWidth;
    Value data = Value::object();
    // Selects the single entry of the videos list by its id.
    data["currentVideoId"] = filed.entry_id;
    data["duration"] = 0;
    data["fileRef"] = filed.row_ref;
    data["thumbnailUrl"] = nullptr;
    data["videos"] = Value::array({video});

    Value event = Value::object();
    event["type"] = "video";
    if (has_scene)
        event["desk6"] = scene;
    // The event carries the same scene object as the stored entry, so listeners can place the
    // recording without reading the row.
    record_and_announce(app, filed, "video_segment", std::move(name), data, "video", std::move(event));
    return filed.returned_ref;
}

}  // namespace director
