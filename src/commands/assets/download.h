// Media fetched from an address and stored as an asset file: ranged pieces, resumed after an
// interruption from the bytes already held, retried after a pause; the file is written once complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/assets/settings.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

enum class MediaKind { Audio, Video };

struct DownloadedMedia {
    std::vector<std::uint8_t> bytes;
    std::string content_type;  // the reply's Content-Type as sent, or the kind's default
};

Result<DownloadedMedia> download_media_with_retries(const AssetSettings& settings, std::string_view url,
                                                    MediaKind kind);

// Both reply with the stored file's reference "asset:" + projectId + "/" + fileId.
Result<std::string> download_audio_from_url(const StoreFolders& folders, const AssetSettings& settings,
                                            std::string_view project_id, std::string_view audio_url);
// A video the project's assets folder cannot take goes to "data"/projectId/"assets" beside the program.
Result<std::string> download_remote_video_to_asset(const StoreFolders& folders, const AssetSettings& settings,
                                                   std::string_view project_id, std::string_view video_url);

}  // namespace commands::assets
