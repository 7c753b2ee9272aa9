/*
 * Copies a finished recording from the voice studio into a project and records it as a
 * "voice_tone" asset. store_voice_tone_asset first checks the path and its extension, then
 * downloads the audio, writes the file, settles on a display name and inserts the table row last,
 * so a row is written only once its file is stored. The helpers share no state; each gets what it
 * needs as arguments and reports failure through its result, which ends the whole operation.
 */
#include "commands/assets/voice_tone.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "commands/assets/files.h"
#include "commands/assets/folder.h"
#include "commands/assets/table.h"
#include "core/http_client.h"
#include "core/http_status.h"
#include "core/json/write.h"
#include "core/text.h"

namespace commands::assets {
namespace {

constexpr std::string_view kMediaPrefix = "/media/";

// Names of the project's voice tones. A row that cannot be read is passed over, and a failing step ends
// the list: a name clash is only cosmetic.
Result<std::vector<std::string>> voice_tone_names(const StoreFolders& folders, std::string_view project_id) {
    auto db = TRY(open_assets_db(folders));
    auto query = TRY(map_error(db.prepare("SELECT name FROM assets WHERE project_id = ?1 AND type = 'voice_tone'"),
                               prefix("查询已有音色失败：")));
    TRY(map_error(query.bind(1, project_id), prefix("查询已有音色失败：")));
    std::vector<std::string> names;
    // A step error is turned into false and so looks like the end of the rows. Errors in opening,
    // preparing or binding are returned instead.
    while (query.step().value_or(false)) {
        if (auto name = query.column_text(0))
            names.push_back(std::move(*name));
    }
    return names;
}

// The studio's audio, bounded while it arrives.
Result<std::vector<std::uint8_t>> fetch_voice_media(const AssetSettings& settings, const std::string& url) {
    http::Client client(http::ClientSettings{.timeouts = {.total = settings.voice_time_limit}});
    auto request = http::Request::get(url);
    request.direct = true;
    // Bounds the body while it is being received; passing the limit gives the TooLarge error
    // handled below.
    request.max_body_bytes = settings.max_voice_bytes;
    // Tells a studio that could not be reached from a transfer that broke off after the response
    // head.
    bool head_seen = false;
    request.on_head = [&](int, const http::Headers&) {
        head_seen = true;
        return true;
    };
    auto response = client.send(request);
    if (!response) {
        if (response.error().kind == http::ErrorKind::TooLarge)
            return std::unexpected(std::string("音频超过 50MB，拒绝送入"));
        if (!head_seen)
            return std::unexpected(fmt::format("连不上配音台服务（{}）：{}", url, response.error().message));
        return std::unexpected("读取音频失败：" + response.error().message);
    }
    if (!response->success())
        return std::unexpected(fmt::format("配音台返回 HTTP {}：{}", http::status_text(response->status), url));
    // A success status with no content is still an error, so no empty asset file is written.
    if (response->body.empty())
        return std::unexpected(std::string("音频为空"));
    return std::move(response->body);
}

}  // namespace

Status check_voice_media_path(std::string_view media_path) {
    const auto refused = [] { return std::unexpected(std::string("只接受配音台的 /media/ 音频路径")); };
    // ".." is refused anywhere, even inside a name such as "a..b.wav".
    if (!media_path.starts_with(kMediaPrefix) || media_path.find("..") != std::string_view::npos)
        return refused();
    std::string_view rest = media_path.substr(kMediaPrefix.size());
    // The path is appended to the studio's address unencoded, so characters that would change how
    // a URL is read are refused. The loop variable is unsigned so that UTF-8 bytes from 0x80 up
    // pass; as negative chars they would fall below 0x20 and names in Chinese would be rejected.
    for (unsigned char c : rest) {
        if (c < 0x20 || c == 0x7f || c == '%' || c == '?' || c == '#' || c == '\\')
            return refused();
    }
    // No segment may be empty. Since a trailing slash is refused too, the text after the last
    // slash is a real file name, which store_voice_tone_asset relies on.
    if (rest.empty() || rest.starts_with('/') || rest.ends_with('/') || rest.find("//") != std::string_view::npos)
        return refused();
    return {};
}

Result<std::string> voice_media_extension(std::string_view media_path) {
    auto dot = media_path.rfind('.');
    std::string extension(dot == std::string_view::npos ? media_path : media_path.substr(dot + 1));
    // Lowers ASCII letters only, whatever the locale: "A.WAV" gives "wav".
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    constexpr std::array<std::string_view, 8> kAudio = {"wav", "mp3", "m4a", "mp4", "aac", "ogg", "flac", "wave"};
    // Also catches paths without a usable extension: with no dot the whole path is compared, and
    // "/media/a.b/c" gives "b/c", neither of which is in the list.
    if (std::ranges::find(kAudio, extension) == kAudio.end())
        return std::unexpected("不支持的音频类型：." + extension);
    return extension;
}

std::string unique_voice_tone_name(const std::string& base, const std::vector<std::string>& existing) {
    std::string candidate = base;
    // Counting starts at 2 because the bare name is the first: with "Anna" and "Anna（配音台 2）"
    // taken, the result is "Anna（配音台 3）". The list is finite, so a free number is always reached.
    for (int n = 2; std::ranges::find(existing, candidate) != existing.end(); ++n)
        candidate = fmt::format("{}（配音台 {}）", base, n);
    return candidate;
}

Result<std::string> store_voice_tone_asset(const StoreFolders& folders, const AssetSettings& settings,
                                           std::string_view project_id, std::string_view media_path,
                                           std::string_view character_name, std::string_view instruct,
                                           std::optional<double> duration) {
    // Both checks come before any request or write, so a refused path has no effects.
    TRY(check_voice_media_path(media_path));
    const std::string extension = TRY(voice_media_extension(media_path));
    // The path brings its own leading slash, so none is put in between.
    const std::string url = settings.voice_studio_url + std::string(media_path);
    const auto audio = TRY(fetch_voice_media(settings, url));

    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    const std::string file_id = new_random_uuid();
    TRY(write_file_in_one_pass(folder / (file_id + "." + extension), audio, "写入资产文件失败：",
                               "写入资产文件失败："));
    const std::string file_ref = asset_file_ref(project_id, file_id);

    // Only the display name uses the trimmed text; "characterName" in the data below keeps the
    // caller's text as given. A name of nothing but whitespace falls back to a fixed one.
    std::string base(text::trim(character_name));
    if (base.empty())
        base = "配音台音色";
    const std::string name = unique_voice_tone_name(base, TRY(voice_tone_names(folders, project_id)));

    // A clock before 1970 is raised to 0, so no negative time is stored. The one value serves the
    // voice and both times of the row, which therefore agree exactly.
    const std::int64_t now = std::max<std::int64_t>(0, settings.clock->now_ms());
    const std::string voice_id = new_random_uuid();
    const std::string original_name(media_path.substr(media_path.rfind('/') + 1));
    // An unknown duration is written as null, so the key is present in both objects below either
    // way.
    const json::Value duration_value = duration ? json::Value(*duration) : json::Value(nullptr);
    // Free JSON objects keep their keys in ascending byte order.
    json::Value voice = {{"audioFileRef", file_ref},
                         {"createdAt", now},
                         {"duration", duration_value},
                         {"id", voice_id},
                         {"originalFileName", original_name}};
    // "currentVoiceId" repeats the id of the single entry in "generatedVoices"; the two must stay
    // equal for the current voice to be found in the list.
    json::Value data = {{"ageGroup", "unknown"},
                        {"audioFileRef", file_ref},
                        {"category", "imported"},
                        {"characterName", std::string(character_name)},
                        {"currentVoiceId", voice_id},
                        {"description", std::string(instruct)},
                        {"duration", duration_value},
                        {"gender", "unlimited"},
                        {"generatedVoices", json::Value::array({voice})},
                        {"originalFileName", original_name}};

    // The asset gets an id of its own, distinct from those of the file and the voice. The fields
    // are filled by position, so their order must match AssetRecord; the last two are the creation
    // and update times.
    AssetRecord asset{new_random_uuid(), std::string(project_id), "voice_tone", name, json::to_compact(data), now, now};
    TRY(upsert_asset(folders, asset));
    // Returns a sentence for display, with the name actually used, not the asset's id.
    return fmt::format("已送入音色「{}」", name);
}

}  // namespace commands::assets
