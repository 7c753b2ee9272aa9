/*
 * Designs a voice on a ComfyUI server and stores the resulting WAV under a fresh id.
 * run_comfyui_voice_design drives one VoiceDesign object through queue, poll, audio_bytes and
 * extension, in that order. The polling step leaves its findings in chosen_, which the two later
 * steps read, so an object serves a single job. The free functions hold the parts that need no
 * server: building the workflow graph, searching history JSON for audio names, forming the
 * download address and reading or writing WAV headers.
 */
#include "commands/assets/voice_design.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/assets/files.h"
#include "commands/assets/folder.h"
#include "commands/assets/log_target.h"
#include "core/chunked_file.h"
#include "core/http_client.h"
#include "core/http_status.h"
#include "core/json/parse.h"
#include "core/json/value_read.h"
#include "core/log.h"
#include "core/text.h"

namespace commands::assets {
namespace {

// The smallest plain PCM header: 12 bytes of "RIFF", size and "WAVE", 24 for the "fmt " chunk (8 +
// 16) and 8 for the head of "data". It is also the least size check_wav accepts.
constexpr std::size_t kWavHeaderBytes = 44;

bool text_ends_with(const json::Value& value, std::string_view ending) {
    return value.is_string() && value.get_ref<const std::string&>().ends_with(ending);
}

// A member that is absent and one that is not a string both give nullopt. Callers that dereference
// the result at once have first tested the same key with member_ends_with, which passes only for
// strings.
std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

bool member_ends_with(const json::Value& object, std::string_view key, std::string_view ending) {
    const json::Value* value = json::member(object, key);
    return value && text_ends_with(*value, ending);
}

// The last component of a path written the Windows way or the POSIX way, without a drive prefix.
std::string file_name_part(std::string_view path) {
    // Both separators count, so "out\a/b.wav" gives "b.wav". The drive prefix is looked for only
    // when there is no separator: "D:a.wav" gives "a.wav". If nothing would remain, as for "out/",
    // the whole path is returned, so a non-empty path never yields an empty name.
    auto separator = path.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (separator == std::string_view::npos && name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    return std::string(name.empty() ? path : name);
}

// A lower priority number is better: 0 for ".wav", 1 for ".mp3", 2 for ".flac".
struct Candidate {
    ChosenAudio audio;
    int priority = 0;
};

// Gathers the audio names of one output node from each shape handled here: "audio" as a string, an
// object or an array, "filename" or "path" on the node itself, and a node that is an array.
// Several shapes may match at once and each adds its own candidate; choose_output_audio picks
// among them. The endings are compared with case, so ".WAV" does not match.
void collect_node_candidates(const std::string& node_id, const json::Value& node, std::vector<Candidate>& out) {
    auto add = [&](const std::string& text, int priority, std::optional<std::string> subfolder = {},
                   std::optional<std::string> type = {}) {
        // Folders inside the text are dropped here. A subfolder reaches the download address only
        // if it is passed separately, so the filename of each candidate is set and is a bare name.
        out.push_back({{file_name_part(text), std::move(subfolder), std::move(type)}, priority});
    };
    if (const json::Value* audio = json::member(node, "audio")) {
        if (audio->is_string()) {
            // The plain string is the one shape in which ".mp3" and ".flac" are taken; the other
            // branches look for ".wav" alone.
            const auto& text = audio->get_ref<const std::string&>();
            if (text.ends_with(".wav"))
                add(text, 0);
            else if (text.ends_with(".mp3"))
                add(text, 1);
            else if (text.ends_with(".flac"))
                add(text, 2);
        } else if (audio->is_object()) {
            if (member_ends_with(*audio, "filename", ".wav"))
                add(*text_member(*audio, "filename"), 0, std::nullopt, text_member(*audio, "type"));
        } else if (audio->is_array()) {
            LOG_DEBUG(kLogTarget, "Found audio array in output node {}", node_id);
            for (const auto& item : *audio) {
                // Items without a string "filename" are skipped. This is the one shape that
                // carries both the subfolder and the type along with the name.
                auto filename = text_member(item, "filename");
                if (!filename)
                    continue;
                LOG_DEBUG(kLogTarget, "  Found filename in array item: {}", *filename);
                if (filename->ends_with(".wav")) {
                    LOG_DEBUG(kLogTarget, "  Filename matches .wav → adding candidate");
                    add(*filename, 0, text_member(item, "subfolder"), text_member(item, "type"));
                }
            }
        }
    }
    if (member_ends_with(node, "filename", ".wav"))
        add(*text_member(node, "filename"), 0);
    if (member_ends_with(node, "path", ".wav"))
        add(*text_member(node, "path"), 0);
    if (node.is_array()) {
        for (const auto& element : node) {
            if (member_ends_with(element, "filename", ".wav"))
                add(*text_member(element, "filename"), 0);
            if (member_ends_with(element, "audio", ".wav"))
                add(*text_member(element, "audio"), 0);
            if (const json::Value* audio = json::member(element, "audio");
                audio && audio->is_object() && member_ends_with(*audio, "filename", ".wav"))
                add(*text_member(*audio, "filename"), 0);
        }
    }
}

// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string encode_component(std::string_view text) {
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up format as two hex digits rather
    // than as negative numbers. Each byte of a UTF-8 character is encoded by itself: "你" becomes
    // "%E4%BD%A0", a space "%20" and a slash "%2F".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// A job counts as finished once its status names "completed" or "done", whatever the value.
bool finished(const json::Value& entry) {
    const json::Value* status = json::member(entry, "status");
    return status && status->is_object() && (status->contains("completed") || status->contains("done"));
}

// The caller must make sure that four bytes exist from `at` on. Each byte is widened before its
// shift, because a shift by 24 could overflow the int it would otherwise be promoted to.
std::uint32_t read_le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Appends the lowest `bytes` bytes, least significant first, as WAV headers require: 16000
// (0x3E80) in four bytes is 80 3E 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One call: the server's address, the client for every request, and what the history said so far.
class VoiceDesign {
  public:
    VoiceDesign(const AssetSettings& settings, std::string_view base_url)
        : settings_(settings),
          client_(http::ClientSettings{
              .timeouts = {.connect = settings.comfyui_connect_timeout, .idle = settings.comfyui_idle_timeout}}) {
        std::string_view base = base_url;
        while (base.ends_with('/'))
            base.remove_suffix(1);
        base_ = std::string(base);
    }

    // Sends the workflow and returns the job's id, under which poll then looks in the history. A
    // failed request, an error status, a reply that is not JSON and a reply without a string
    // "prompt_id" each end the call with a message of their own; nothing is retried here.
    Result<std::string> queue(std::string_view voice_name, std::string_view voice_prompt) {
        json::Value body = {{"prompt", voice_design_workflow(voice_name, voice_prompt)}};
        auto response =
            client_.send(http::Request::post(base_ + "/prompt", json::to_compact(body), "application/json"));
        if (!response)
            return std::unexpected("Failed to queue prompt: " + response.error().message);
        if (!response->success()) {
            return std::unexpected(
                fmt::format("Queue failed with status {}: {}", http::status_text(response->status), response->text()));
        }
        auto reply = TRY(map_error(json::parse(response->text()), prefix("Failed to parse queue response: ")));
        auto prompt_id = text_member(reply, "prompt_id");
        if (!prompt_id)
            return std::unexpected(std::string("No prompt_id in queue response"));
        return *prompt_id;
    }

    // Polls the history until the job is finished or the attempts run out.
    Status poll(const std::string& prompt_id, std::string_view voice_name) {
        // The id goes into the path as one segment, whatever the server chose.
        const std::string url = base_ + "/history/" + encode_component(prompt_id);
        // Tells the two final errors apart: no attempt brought readable JSON, or the server did
        // answer but the job was not finished in time.
        bool answered = false;
        for (int attempt = 0; attempt < settings_.history_attempts; ++attempt) {
            // The pause comes before each attempt but the first, so the first request goes out at
            // once and no time is spent waiting after the last one. With 5 attempts there are 4
            // pauses.
            if (attempt > 0)
                settings_.clock->sleep_for(settings_.history_pause);
            auto response = client_.send(http::Request::get(url));
            if (!response) {
                LOG_WARN(kLogTarget, "Failed to get history (will retry): {}", response.error().message);
                continue;
            }
            // An error status uses up an attempt like a failed request or unreadable JSON does,
            // and does not count as an answer.
            if (!response->success())
                continue;
            auto history = json::parse(response->text());
            if (!history) {
                LOG_WARN(kLogTarget, "Failed to parse history (will retry): {}", history.error());
                continue;
            }
            answered = true;
            // Unfinished answers matter too: read_history may note a file name in chosen_ that is
            // still used when a later answer reports the end of the job.
            if (read_history(*history, prompt_id, voice_name))
                return {};
        }
        if (!answered) {
            return std::unexpected(
                fmt::format("ComfyUI history did not answer in {} attempts", settings_.history_attempts));
        }
        return std::unexpected(
            fmt::format("ComfyUI job {} did not finish in {} attempts", prompt_id, settings_.history_attempts));
    }

    Result<std::vector<std::uint8_t>> audio_bytes() {
        // After poll has succeeded, the name is absent only if the first readable answer already
        // showed a finished job and named no audio, since read_history leaves a name behind
        // whenever it returns false. Silence then stands in for the audio, so the caller still
        // gets a file that passes check_wav.
        if (!chosen_.filename) {
            LOG_INFO(kLogTarget,
                     "ComfyUI completed but no output found - assuming custom node saved directly to disk. Creating "
                     "placeholder asset.");
            return build_silent_wav();
        }
        const std::string url = audio_download_url(base_, chosen_);
        LOG_DEBUG(kLogTarget, "Downloading from URL: {}", url);
        auto request = http::Request::get(url);
        // The limit holds during the transfer, so an oversized body ends in the TooLarge error
        // below instead of being collected in memory.
        request.max_body_bytes = settings_.max_media_bytes;
        // Set once the response head has arrived. It separates a request that never got an answer
        // ("Failed to download") from one whose body broke off ("Failed to read audio bytes").
        bool head_seen = false;
        request.on_head = [&](int, const http::Headers&) {
            head_seen = true;
            return true;
        };
        auto response = client_.send(request);
        if (!response) {
            // Tested before head_seen, because a body that is too large needs its own message
            // whether or not the head was seen.
            if (response.error().kind == http::ErrorKind::TooLarge)
                return std::unexpected(
                    fmt::format("audio 体积异常（超过 {} 字节），已中止", settings_.max_media_bytes));
            if (!head_seen)
                return std::unexpected("Failed to download audio: " + response.error().message);
            return std::unexpected("Failed to read audio bytes: " + response.error().message);
        }
        if (!response->success()) {
            return std::unexpected(fmt::format("Download failed with status {}: {}",
                                               http::status_text(response->status), response->text()));
        }
        return std::move(response->body);
    }

    // Gives the ending without its dot, for the name of the stored file. Call it after poll:
    // before that chosen_ is empty and the answer is "wav", which is also right for the silent
    // placeholder.
    std::string extension() const {
        if (!chosen_.filename)
            return "wav";
        auto dot = chosen_.filename->rfind('.');
        return dot == std::string::npos ? *chosen_.filename : chosen_.filename->substr(dot + 1);
    }

  private:
    // One history answer; true when the job is finished.
    bool read_history(const json::Value& history, const std::string& prompt_id, std::string_view voice_name) {
        // The history is an object keyed by job id. Without an entry for this job the search is
        // skipped and only the conventional name at the end is tried.
        const json::Value* entry = json::member(history, prompt_id);
        if (entry) {
            LOG_DEBUG(kLogTarget, "Found prompt_history in history response");
            const json::Value* outputs = json::member(*entry, "outputs");
            if (outputs)
                LOG_DEBUG(kLogTarget, "Found outputs in prompt_history");
            if (outputs && outputs->is_object()) {
                LOG_DEBUG(kLogTarget, "outputs is object, has {} nodes", outputs->size());
                // Runs on every answer and replaces the whole of chosen_, so a name found in the
                // outputs now overrides an earlier guess or deep-search hit. When it finds
                // nothing, the earlier choice stays.
                if (auto best = choose_output_audio(*outputs))
                    chosen_ = std::move(*best);
                // The looser search through the output nodes is kept for the finished job, when no
                // further answer will come; the first node with a hit wins.
                if (finished(*entry) && !chosen_.filename) {
                    for (const auto& [id, node] : outputs->items()) {
                        if (auto hit = find_audio_deep(node)) {
                            chosen_.filename = hit->filename;
                            chosen_.subfolder = hit->subfolder;
                            break;
                        }
                    }
                }
            }
            // Ends polling even when no name was found; audio_bytes deals with that case.
            if (finished(*entry))
                return true;
            // Only for a job still running, and only while there is no name, so one hit stops this
            // search in later polls.
            if (!chosen_.filename)
                deep_search(*entry, history);
        }
        if (!chosen_.filename) {
            // The workflow's saver node gets the voice name as its role name, hence the guess: "
            // Anna " gives "Anna.wav". Once set, it keeps the deep searches from running, and
            // audio_bytes requests this name unless choose_output_audio finds another in a later
            // answer. The type "output" adds nothing to the address, as audio_download_url writes
            // only "temp".
            chosen_ = {std::string(text::trim(voice_name)) + ".wav", std::string(), std::string("output")};
            LOG_INFO(kLogTarget, "Trying YS_Library_Saver convention: filename={}", *chosen_.filename);
        }
        return false;
    }

    // Searches from narrow to wide: the job's own entry first, then the whole response, where a
    // hit may lie outside that entry.
    void deep_search(const json::Value& entry, const json::Value& history) {
        LOG_DEBUG(kLogTarget, "audio_filename still none, doing full search in prompt_history");
        auto hit = find_audio_deep(entry);
        if (!hit) {
            LOG_DEBUG(kLogTarget, "Still nothing, doing full search in entire history response");
            hit = find_audio_deep(history);
        }
        if (!hit) {
            LOG_WARN(kLogTarget, "Full depth search found NO audio files in history response");
            return;
        }
        LOG_INFO(kLogTarget, "Full depth search FOUND audio: filename={} subfolder={}", *hit->filename,
                 hit->subfolder ? "Some(" + text::debug_quote(*hit->subfolder) + ")" : std::string("None"));
        chosen_.filename = hit->filename;
        chosen_.subfolder = hit->subfolder;
    }

    // Held by reference, so the settings must outlive this object.
    const AssetSettings& settings_;
    http::Client client_;
    std::string base_;
    // What read_history has found so far. It is never reset, and an absent filename means that
    // nothing was found.
    ChosenAudio chosen_;
};

}  // namespace

std::string to_json_text(const VoiceDesignResult& result) {
    return json::to_compact(result);
}

json::Value voice_design_workflow(std::string_view voice_name, std::string_view voice_prompt) {
    // Wraps the inputs in the form ComfyUI expects for each node: its inputs, its class and a
    // display title under "_meta".
    auto node = [](std::string_view class_type, std::string_view title, json::Value inputs) {
        return json::Value{{"inputs", std::move(inputs)},
                           {"class_type", std::string(class_type)},
                           {"_meta", {{"title", std::string(title)}}}};
    };
    // An input fed by another node is written as the pair of that node's id and the index of its
    // output; here it is always output 0.
    auto link = [](std::string_view node_id) { return json::Value::array({std::string(node_id), 0}); };
    // The keys are node ids that the links refer to, so renaming one means changing its links too.
    // Node 6 takes the model from 1 and the sample sentence from 2; node 8 saves the audio of 6
    // under the role name from 11.
    return json::Value{
        {"1", node("TDQwen3TTSModelLoader", "TD Qwen3 TTS Model Loader",
                   {{"model_path", "Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign"},
                    {"precision", "bf16"},
                    {"device", "cuda"},
                    {"attn_implementation", "sdpa"},
                    {"auto_download", false},
                    {"download_source", "ModelScope"}})},
        {"2", node("YS_String", "📜 试音台词", {{"text", fmt::format("你好我是{}，这是我的音色。", voice_name)}})},
        {"6", node("TDQwen3TTSVoiceDesign", "TD Qwen3 TTS Voice Design",
                   {{"text", link("2")},
                    {"instruct", std::string(voice_prompt)},
                    {"language", "Auto"},
                    {"model", link("1")}})},
        {"8", node("YS_Library_Saver", "🔨 YS 音色铸造 (直存 Output)",
                   {{"role_name", link("11")}, {"save_confirm", "/root/ComfyUI/output"}, {"audio", link("6")}})},
        {"11", node("YS_String", "👤 角色名称", {{"text", std::string(voice_name)}})},
    };
}

std::optional<ChosenAudio> choose_output_audio(const json::Value& outputs) {
    std::vector<Candidate> candidates;
    for (const auto& [id, node] : outputs.items()) {
        LOG_DEBUG(kLogTarget, "Checking output node {}", id);
        collect_node_candidates(id, node, candidates);
    }
    if (candidates.empty())
        return std::nullopt;
    // The sort must be stable: among equal priorities the candidate met first wins. From "a.mp3",
    // "b.wav" and "c.wav", in that order, "b.wav" is chosen.
    std::ranges::stable_sort(candidates, {}, &Candidate::priority);
    LOG_INFO(kLogTarget, "Selected highest priority audio: filename={} priority={}", *candidates.front().audio.filename,
             candidates.front().priority);
    return std::move(candidates.front().audio);
}

std::optional<ChosenAudio> find_audio_deep(const json::Value& value) {
    if (value.is_object()) {
        std::optional<std::string> filename;
        std::optional<std::string> subfolder;
        // The object's own members are read in full before any descent, so a "subfolder" is paired
        // with its "filename" whichever comes first. An empty subfolder counts as none.
        for (const auto& [key, member_value] : value.items()) {
            if (key == "filename" && text_ends_with(member_value, ".wav"))
                filename = file_name_part(member_value.get_ref<const std::string&>());
            if (key == "subfolder" && member_value.is_string() && !member_value.get_ref<const std::string&>().empty())
                subfolder = member_value.get<std::string>();
        }
        if (filename)
            return ChosenAudio{std::move(filename), std::move(subfolder), std::nullopt};
        // Reached only if this object names no ".wav" itself. The search goes depth first and
        // stops at the first hit.
        for (const auto& [key, member_value] : value.items()) {
            if (auto hit = find_audio_deep(member_value))
                return hit;
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto hit = find_audio_deep(element))
                return hit;
        }
        return std::nullopt;
    }
    // A bare string counts under whatever key it stands, with its folders cut off and no subfolder
    // reported.
    if (text_ends_with(value, ".wav"))
        return ChosenAudio{file_name_part(value.get_ref<const std::string&>()), std::nullopt, std::nullopt};
    return std::nullopt;
}

std::string audio_download_url(std::string_view base, const ChosenAudio& audio) {
    std::string url = fmt::format("{}/view?filename={}", base, encode_component(audio.filename.value_or("")));
    const bool has_subfolder = audio.subfolder && !audio.subfolder->empty();
    if (audio.type == "temp") {
        url += "&type=temp&subfolder=";
        if (has_subfolder)
            url += encode_component(*audio.subfolder);
    } else if (has_subfolder) {
        url += "&subfolder=" + encode_component(*audio.subfolder);
    }
    return url;
}

std::vector<std::uint8_t> build_silent_wav() {
    // 3 seconds × 16000 samples × 2 bytes = 96000. This must change together with the rates
    // written below.
    constexpr std::uint32_t kDataBytes = 96000;
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderBytes + kDataBytes);
    put_text(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size: 44 + 96000 - 8 = 36 + 96000.
    put_le(out, 36 + kDataBytes, 4);
    put_text(out, "WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, 1, 2);      // PCM
    put_le(out, 1, 2);      // mono
    put_le(out, 16000, 4);  // samples per second
    put_le(out, 32000, 4);  // bytes per second
    put_le(out, 2, 2);      // block align
    put_le(out, 16, 2);     // bits per sample
    put_text(out, "data");
    put_le(out, kDataBytes, 4);
    // Fills the data part with zeros, which are silence in signed 16-bit samples.
    out.resize(kWavHeaderBytes + kDataBytes, 0);
    return out;
}

Status check_wav(const std::vector<std::uint8_t>& bytes) {
    auto tag = [&](std::size_t at, std::string_view text) {
        return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // The size test must come first: `tag` reads without bounds checks. Bytes 4 to 7, the RIFF
    // size, are not compared.
    if (bytes.size() >= kWavHeaderBytes && tag(0, "RIFF") && tag(8, "WAVE"))
        return {};
    // The bytes are printed as decimal numbers, so an HTML page sent in place of audio shows up as
    // 60, 33, 68, 79 for "<!DO". Shorter input prints what there is.
    std::vector<unsigned> magic(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, bytes.size())));
    return std::unexpected(fmt::format("Downloaded file is not a valid WAV audio (size={}, magic=[{}])", bytes.size(),
                                       fmt::join(magic, ", ")));
}

// Expects bytes that passed check_wav. The silent placeholder gives 96000 / 32000 = 3 seconds.
double wav_duration(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() == kWavHeaderBytes)
        return 3.0;
    // Walk the chunks after "RIFF....WAVE" for the byte rate of "fmt " and the size of "data".
    std::optional<std::uint32_t> byte_rate;
    std::optional<std::uint64_t> data_bytes;
    // Starts behind the 12 bytes of "RIFF", size and "WAVE". The condition guarantees a full
    // 8-byte chunk head, so the two reads and the subtraction below stay in range.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const std::uint64_t size = read_le32(bytes, at + 4);
        const std::uint64_t available = bytes.size() - at - 8;
        // The byte rate lies 8 bytes into the chunk's content, after format (2), channels (2) and
        // sample rate (4). Both the claimed and the actual length must cover the 16 basic bytes.
        if (id == "fmt " && size >= 16 && available >= 16)
            byte_rate = read_le32(bytes, at + 8 + 8);
        if (id == "data") {
            // A streaming writer may leave the size unset (0 or all ones): the rest of the file is the data.
            data_bytes = size == 0 || size > available ? available : size;
            // The walk ends at the data, so a "fmt " chunk counts only if it comes earlier.
            break;
        }
        // Chunks are padded to an even length and the size field leaves the padding out: a size of
        // 25 moves on by 8 + 25 + 1 = 34 bytes.
        at += 8 + size + (size & 1);
    }
    if (byte_rate && *byte_rate > 0 && data_bytes)
        return static_cast<double>(*data_bytes) / static_cast<double>(*byte_rate);
    // Taken when the chunks gave no usable byte rate or no data. The subtraction is unsigned and
    // would wrap for fewer than 44 bytes.
    return static_cast<double>(bytes.size() - kWavHeaderBytes) / 32000.0;
}

Result<VoiceDesignResult> run_comfyui_voice_design(const StoreFolders& folders, const AssetSettings& settings,
                                                   std::string_view project_id, std::string_view comfyui_base_url,
                                                   std::string_view voice_name, std::string_view voice_prompt) {
    VoiceDesign design(settings, comfyui_base_url);
    const std::string prompt_id = TRY(design.queue(voice_name, voice_prompt));
    TRY(design.poll(prompt_id, voice_name));
    auto bytes = TRY(design.audio_bytes());
    // Checked before the folder is resolved, so a reply that is not WAV leaves no file behind. A
    // chosen ".mp3" or ".flac" name also ends here unless its content is WAV.
    TRY(check_wav(bytes));
    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    const std::string file_id = new_random_uuid();
    TRY(map_error(write_file_chunked(folder / (file_id + "." + design.extension()), bytes, *settings.clock),
                  prefix("Failed to write audio file: ")));
    // The reference is built from the id without the file's extension. No row is added to the
    // asset table here.
    return VoiceDesignResult{asset_file_ref(project_id, file_id), wav_duration(bytes)};
}

}  // namespace commands::assets
