#include "commands/dir_scan/scan.h"

#include <fmt/format.h>

#include <filesystem>

#include "core/decimal.h"
#include "core/path_text.h"
#include "core/read_file.h"
#include "core/text.h"

namespace commands::dir_scan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShotFile = "02-seedance-prompts.md";

std::string name_of(const fs::directory_entry& entry) {
    return text::path_text(entry.path().filename());
}

// The direct entries of a folder in listing order; nothing when it is missing, not a folder or
// cannot be listed. Links are followed.
std::vector<fs::directory_entry> list_folder(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(*it);
    return entries;
}

std::string asset_type(std::string_view name) {
    if (name == "character-prompts.md")
        return "character";
    if (name == "scene-prompts.md")
        return "scene";
    if (name == "prop-prompts.md")
        return "prop";
    return "other";
}

// Bytes taken by the UTF-8 character that starts with `lead`; names here are valid UTF-8.
size_t character_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

StoryboardEpisode scan_episode(const fs::path& folder, const std::string& folder_name) {
    StoryboardEpisode episode;
    episode.index = episode_index(folder_name);
    episode.name = episode_name(episode.index);
    for (const auto& entry : list_folder(folder)) {
        std::string name = name_of(entry);
        StoryboardFileRef ref{name, fmt::format("outputs/{}/{}", folder_name, name)};
        if (name == kShotFile)
            episode.shot_file = std::move(ref);
        else if (name.ends_with(".md"))
            episode.other_files.push_back(std::move(ref));
    }
    return episode;
}

}  // namespace

std::string to_json_text(const StoryboardScanResult& result) {
    return json::to_compact(result);
}

std::uint32_t episode_index(std::string_view name) {
    std::string_view rest;
    if (name.size() >= 4 && name.starts_with("ep")) {
        rest = name.substr(2);
    } else if (name.size() >= 2) {
        // The rest after the first character, whole: a multibyte one is never split.
        size_t first = character_length(static_cast<unsigned char>(name.front()));
        rest = first < name.size() ? name.substr(first) : std::string_view();
    } else {
        return 0;
    }
    return core::parse_unsigned_decimal<std::uint32_t>(rest).value_or(0);
}

std::string episode_name(std::uint32_t index) {
    return fmt::format("EP{:02}", index);
}

Result<StoryboardScanResult> scan_storyboard_directory(const std::string& path) {
    std::error_code ec;
    auto status = fs::status(fs::path(path), ec);
    if (ec || !fs::exists(status))
        return std::unexpected("目录不存在: " + path);
    if (!fs::is_directory(status))
        return std::unexpected("路径不是目录: " + path);

    StoryboardScanResult result;
    result.root_path = path;
    for (const auto& entry : list_folder(fs::path(path) / "assets")) {
        std::string name = name_of(entry);
        result.assets.push_back({asset_type(name), name, "assets/" + name});
    }

    std::vector<std::pair<std::string, fs::path>> episode_folders;
    for (const auto& entry : list_folder(fs::path(path) / "outputs")) {
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec))
            episode_folders.emplace_back(name_of(entry), entry.path());
    }
    // Byte order of the names (std::string compares as unsigned bytes), stable for equal ones.
    std::stable_sort(episode_folders.begin(), episode_folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, folder] : episode_folders)
        result.episodes.push_back(scan_episode(folder, name));
    return result;
}

Result<std::string> read_text_file(const std::string& path, const fw::ReplyRoom& room) {
    auto failed = [&](const std::string& error) {
        return std::unexpected(fmt::format("Failed to read file {}: {}", path, error));
    };
    // The path may come from a scan of a folder someone else made: only a regular file is read (a link to
    // one as the scan lists it, never a FIFO or device), and at most 16 MiB of it. Its reply is the text
    // in quotes.
    auto content = read_user_utf8_file(
        fs::path(path), {.max_bytes = kUserTextFileLimit, .before_read = [&room](std::uint64_t size) -> Status {
                             return room ? room(size + 2) : Status{};
                         }});
    if (!content) {
        // A name the scan listed that is not UTF-8 reached the page with U+FFFD in it: say that the name
        // cannot be used, as a chosen one is, rather than that there is no such file.
        if (auto listed = text::unusable_path_behind(path))
            return std::unexpected(text::page_path_text(*listed).error());
        return failed(content.error());
    }
    return std::move(*content);
}

}  // namespace commands::dir_scan
