// A new character voice designed on a ComfyUI server: a fixed voice-design workflow is queued, the
// history is polled until the job finishes, the produced audio is picked out of the history entry,
// checked to be a WAV file and stored in the project's assets folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/assets/settings.h"
#include "commands/project_state/store.h"
#include "core/json/record.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

struct VoiceDesignResult {
    std::string asset_id;  // the stored file's reference
    double duration = 0;   // seconds

    friend bool operator==(const VoiceDesignResult&, const VoiceDesignResult&) = default;
};

constexpr auto json_record(json::For<VoiceDesignResult>) {
    using R = VoiceDesignResult;
    return json::record<R>("VoiceDesignResult", json::field("assetId", &R::asset_id),
                           json::field("duration", &R::duration));
}

std::string to_json_text(const VoiceDesignResult& result);

// The audio file a history entry names: its file name, and where the server keeps it.
struct ChosenAudio {
    std::optional<std::string> filename;
    std::optional<std::string> subfolder;
    std::optional<std::string> type;
};

// The workflow graph sent under "prompt".
json::Value voice_design_workflow(std::string_view voice_name, std::string_view voice_prompt);
// The best audio among a history entry's output nodes (".wav" before ".mp3" before ".flac"), if any.
std::optional<ChosenAudio> choose_output_audio(const json::Value& outputs);
// The first ".wav" file name found anywhere in the value, with the subfolder beside it.
std::optional<ChosenAudio> find_audio_deep(const json::Value& value);
// The "/view" address of the chosen file on the server at `base`.
std::string audio_download_url(std::string_view base, const ChosenAudio& audio);
// Three seconds of 16 kHz 16-bit mono silence.
std::vector<std::uint8_t> build_silent_wav();
// Whether the bytes form a WAV file; the error names their size and first 16 bytes.
Status check_wav(const std::vector<std::uint8_t>& bytes);
// Seconds of audio: from the header's byte rate and data size, else as 16 kHz 16-bit mono.
double wav_duration(const std::vector<std::uint8_t>& bytes);

Result<VoiceDesignResult> run_comfyui_voice_design(const StoreFolders& folders, const AssetSettings& settings,
                                                   std::string_view project_id, std::string_view comfyui_base_url,
                                                   std::string_view voice_name, std::string_view voice_prompt);

}  // namespace commands::assets
