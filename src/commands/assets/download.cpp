/*
 * Downloads audio or video in ranged pieces held in memory, then stores the finished bytes as a
 * project asset. A Download object lives for one call: run() repeats attempt(), each attempt
 * appends to the shared buffer, and the buffer's length decides where the next request starts.
 * finish() judges whether the collected bytes are the whole file. Only after that do the two
 * storing functions resolve a folder, choose a name and write, so a failed download leaves no file
 * behind. Video has a second folder to turn to when the first write fails; audio does not.
 */
#include "commands/assets/download.h"

#include <sys/stat.h>

#include <optional>

#include "commands/assets/files.h"
#include "commands/assets/folder.h"
#include "commands/assets/log_target.h"
#include "commands/assets/mime.h"
#include "core/chunked_file.h"
#include "core/decimal.h"
#include "core/http_client.h"
#include "core/http_status.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/text.h"

namespace commands::assets {
namespace {

std::string_view kind_name(MediaKind kind) {
    return kind == MediaKind::Audio ? "audio" : "video";
}

// Header values that are plain visible ASCII (tabs allowed) are taken as they are; others are ignored.
bool plain_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return false;
    }
    return true;
}

// The full size after the last "/" of a Content-Range ("bytes 0-9/1234"); "*" and other texts give none.
std::optional<std::uint64_t> content_range_total(std::string_view value) {
    auto slash = value.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return core::parse_unsigned_decimal<std::uint64_t>(text::trim(value.substr(slash + 1)));
}

// "..." with backslashes and double quotes escaped, as folder names appear in the fallback's texts.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// One download call: what has arrived so far and what the replies said.
class Download {
  public:
    Download(const AssetSettings& settings, std::string_view url, MediaKind kind)
        : settings_(settings),
          url_(url),
          kind_(kind_name(kind)),
          content_type_(kind == MediaKind::Audio ? "audio/mpeg" : "video/mp4"),
          client_(http::ClientSettings{.timeouts = {.connect = settings.download_connect_timeout,
                                                    .total = kind == MediaKind::Audio ? settings.audio_time_limit
                                                                                      : settings.video_time_limit}}) {}

    Result<DownloadedMedia> run() {
        int failed = 0;
        while (true) {
            // TRY leaves the loop at once on a hard error, such as media over the size limit or a
            // length that does not match. Only Outcome::Failed is tried again.
            auto outcome = TRY(attempt());
            if (outcome == Outcome::Complete)
                return DownloadedMedia{std::move(received_), content_type_};
            if (outcome == Outcome::FullPiece)
                continue;
            // Only failed attempts count: a large file in many full pieces is no failure.
            if (++failed >= settings_.max_failed_attempts)
                break;
            // Reached only when another attempt follows: with a limit of 3 there are pauses after
            // the first and second failures and none after the third. The count is not reset by
            // pieces that succeed in between.
            settings_.clock->sleep_for(settings_.retry_pause);
        }
        return std::unexpected(fmt::format("{} 下载失败：{}（已尝试 {} 轮，收到 {} 字节）", kind_,
                                           last_error_.empty() ? "链路反复中断" : last_error_, failed,
                                           received_.size()));
    }

  private:
    enum class Outcome { Complete, FullPiece, Failed };

    Result<Outcome> attempt() {
        // The bytes already held set the resume point. Range ends are inclusive, hence the minus
        // one: with 250 bytes held and pieces of 100, the header reads "bytes=250-349".
        const std::uint64_t start = received_.size();
        auto request = http::Request::get(url_);
        request.follow_redirects = true;
        request.headers.add("Range", fmt::format("bytes={}-{}", start, start + settings_.piece_bytes - 1));
        bool partial = false;
        bool head_seen = false;
        bool too_large = false;
        std::uint64_t this_reply = 0;
        request.on_head = [&](int status, const http::Headers& headers) {
            head_seen = true;
            if (status < 200 || status >= 300)
                return true;
            // 206 means the server honoured the range and the body continues the buffer. Any other
            // success status is treated as the file from its beginning.
            partial = status == 206;
            if (auto type = headers.get("Content-Type"); type && plain_header_value(*type))
                content_type_ = *type;
            // The first total that can be read is kept for the whole download, and finish()
            // compares against it; later replies do not replace it.
            if (auto range = headers.get("Content-Range"); range && plain_header_value(*range) && !total_)
                total_ = content_range_total(*range);
            // A whole-file reply starts again from the first byte.
            if (!partial)
                received_.clear();
            return true;
        };
        request.on_body = [&](std::string_view piece) {
            // Checked before appending and against the whole buffer, so earlier pieces count
            // towards the limit and the buffer never grows past it.
            if (received_.size() + piece.size() > settings_.max_media_bytes) {
                too_large = true;
                return false;
            }
            received_.insert(received_.end(), piece.begin(), piece.end());
            this_reply += piece.size();
            return true;
        };
        auto response = client_.send(request);
        // Must come before the look at response: the body was stopped on purpose, and if that
        // surfaced as a failed send it would be retried like a broken link.
        if (too_large) {
            return std::unexpected(
                fmt::format("{} 体积异常（超过 {} 字节），已中止", kind_, settings_.max_media_bytes));
        }
        if (!response) {
            // An error text is recorded only if nothing useful came of the attempt. A link that
            // breaks in the middle of a body keeps the earlier text, and if there is none run()
            // reports repeated interruptions instead.
            if (!head_seen) {
                last_error_ = fmt::format("Failed to download {}: {}", kind_, response.error().message);
            } else if (!partial && this_reply == 0) {
                last_error_ = fmt::format("Failed to read {} bytes: {}", kind_, response.error().message);
            }
            // The buffer is kept. If 40 bytes of a piece arrived before the break, the next
            // attempt asks from 40 bytes further on.
            return Outcome::Failed;
        }
        // A file whose length is an exact multiple of the piece size leads here: with pieces of
        // 100 and a file of 200, the third request starts at 200, past the end, and a server may
        // answer 416. That can mean the file is finished, so finish() decides.
        if (response->status == 416)
            return finish();
        if (!response->success()) {
            last_error_ = fmt::format("Download failed with status: {}", http::status_text(response->status));
            return Outcome::Failed;
        }
        if (!partial)
            return Outcome::Complete;
        // A full piece says nothing about whether more follows, so another one is requested. A
        // shorter piece is taken as the end of the file and checked against the total.
        if (this_reply == settings_.piece_bytes)
            return Outcome::FullPiece;
        return finish();
    }

    Result<Outcome> finish() {
        if (received_.empty())
            return std::unexpected(fmt::format("{} 下载结果为空", kind_));
        // With a total of 1000 and 900 bytes held this is a hard error, which run() does not
        // retry. When no reply gave a readable total, the length cannot be checked and the bytes
        // are accepted.
        if (total_ && received_.size() != *total_) {
            return std::unexpected(
                fmt::format("{} 只收到 {} 字节、应为 {} —— 链路中断，本次不完整", kind_, received_.size(), *total_));
        }
        return Outcome::Complete;
    }

    // Held by reference, so the settings must outlive the object.
    const AssetSettings& settings_;
    std::string url_;
    std::string_view kind_;
    std::string content_type_;
    http::Client client_;
    std::vector<std::uint8_t> received_;
    // Empty until a successful reply carries a readable Content-Range total.
    std::optional<std::uint64_t> total_;
    std::string last_error_;
};

Result<std::filesystem::path> write_video_file_checked(const std::filesystem::path& folder, const std::string& name,
                                                       const std::vector<std::uint8_t>& bytes,
                                                       const core::Clock& clock) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected("Failed to create dir: " + os_error_text(ec));
    auto path = folder / name;
    TRY(map_error(write_file_chunked(path, bytes, clock), prefix("Failed to write video file: ")));
    // Looks the file up again after the write, so a write that reported success but left nothing
    // visible at the path counts as failed and the caller can try the other folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(fmt::format("write 后校验失败: {} {}", quoted(path), os_error_text(errno)));
    return path;
}

}  // namespace

Result<DownloadedMedia> download_media_with_retries(const AssetSettings& settings, std::string_view url,
                                                    MediaKind kind) {
    return Download(settings, url, kind).run();
}

Result<std::string> download_audio_from_url(const StoreFolders& folders, const AssetSettings& settings,
                                            std::string_view project_id, std::string_view audio_url) {
    auto media = TRY(download_media_with_retries(settings, audio_url, MediaKind::Audio));
    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    // The reference returned below carries this identifier without the extension, while the file
    // on disk has both.
    std::string file_id = new_random_uuid();
    auto path =
        folder / (file_id + "." +
                  std::string(media_extension(media.bytes, audio_extension_for_mime(media.content_type, "mp3"))));
    TRY(map_error(write_file_chunked(path, media.bytes, *settings.clock), prefix("Failed to write audio file: ")));
    return asset_file_ref(project_id, file_id);
}

Result<std::string> download_remote_video_to_asset(const StoreFolders& folders, const AssetSettings& settings,
                                                   std::string_view project_id, std::string_view video_url) {
    auto media = TRY(download_media_with_retries(settings, video_url, MediaKind::Video));
    auto primary = TRY(resolve_project_assets_dir(folders, project_id));
    std::string file_id = new_random_uuid();
    // The name is fixed before the first write and reused for the fallback, so the reference is
    // the same whichever folder takes the file.
    std::string name =
        file_id + "." + std::string(media_extension(media.bytes, video_extension_for_mime(media.content_type)));
    auto written = write_video_file_checked(primary, name, media.bytes, *settings.clock);
    if (!written) {
        LOG_WARN(kLogTarget, "video 首选目录写失败（或写入后不可见），降级软件 data 目录: {}", written.error());
        auto fallback = fallback_video_dir(folders, project_id);
        if (fallback)
            written = write_video_file_checked(*fallback, name, media.bytes, *settings.clock);
        // Two failures meet here: no fallback folder could be had, or the write into it failed
        // too. The message carries the error of whichever happened, and in the first case shows
        // the "data" folder beside the program as the path. The primary folder's own error is only
        // in the log.
        if (!fallback || !written) {
            std::filesystem::path shown = fallback ? *fallback : folders.executable_dir / "data";
            return std::unexpected(fmt::format("视频落盘全部失败（首选 {} / 降级 {}）: {}", quoted(primary),
                                               quoted(shown), fallback ? written.error() : fallback.error()));
        }
    }
    return asset_file_ref(project_id, file_id);
}

}  // namespace commands::assets
