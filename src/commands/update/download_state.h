// The record of the installer download, kept for the whole run in one slot that the updater's commands
// share, and the event "update://download-progress" that tells the front end how the download goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::update {

inline constexpr std::string_view kDownloadProgressEvent = "update://download-progress";

enum class DownloadStatus { Downloading, Verifying, Completed, Installing, Cancelled };

// "downloading", "verifying", "completed", "installing", "cancelled".
std::string_view status_name(DownloadStatus status);

struct DownloadState {
    std::string version;
    std::string url;  // with "?token=…" when the download carried a token
    std::string expected_sha256;
    std::uint64_t total_bytes = 0;
    std::uint64_t downloaded_bytes = 0;
    bool cancel_requested = false;
    DownloadStatus status = DownloadStatus::Downloading;
};

// What get_download_state replies.
struct DownloadSnapshot {
    std::string version;
    std::string url;
    std::uint64_t total_bytes = 0;
    std::uint64_t downloaded_bytes = 0;
    std::string status;
    std::string expected_sha256;
};

constexpr auto json_record(json::For<DownloadSnapshot>) {
    using R = DownloadSnapshot;
    return json::record<R>("DownloadSnapshot", json::field("version", &R::version), json::field("url", &R::url),
                           json::field("totalBytes", &R::total_bytes),
                           json::field("downloadedBytes", &R::downloaded_bytes), json::field("status", &R::status),
                           json::field("expectedSha256", &R::expected_sha256));
}
std::string to_json_text(const DownloadSnapshot& snapshot);

// The payload of "update://download-progress"; `error` is left out when there is none.
struct DownloadProgress {
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::string version;
    std::string status;
    std::optional<std::string> error;
};

constexpr auto json_record(json::For<DownloadProgress>) {
    using R = DownloadProgress;
    return json::record<R>("DownloadProgress", json::field("downloadedBytes", &R::downloaded_bytes),
                           json::field("totalBytes", &R::total_bytes), json::field("version", &R::version),
                           json::field("status", &R::status), json::field("error", &R::error).omit_when_absent());
}

// Sent to every window; a failure to send is not the caller's concern.
void emit_download_progress(const fw::AppHandle& app, const DownloadProgress& progress);

// The one slot of the run. Its lock is a plain mutex held only to read or change the record (never
// across the network or a file), and no failure leaves it unusable.
class DownloadSlot {
  public:
    std::optional<DownloadSnapshot> snapshot() const;
    // Marks the record cancelled (when there is one) and stops the running download (when there is one).
    void cancel();

    template <typename Change>
    auto with_record(Change&& change) {
        std::lock_guard lock(mutex_);
        return change(record_);
    }

    // One download at a time: false when one is running already. A cancel arriving from here on stops
    // this download, even before its transfer is accepted.
    bool begin_download();
    void end_download();
    // Set by a cancel during the running download; the HTTP client watches it, so a waiting request ends.
    const std::atomic<bool>& cancel_flag() const { return cancel_running_; }
    bool cancelled() const { return cancel_running_.load(); }

  private:
    mutable std::mutex mutex_;
    std::optional<DownloadState> record_;
    bool running_ = false;
    std::atomic<bool> cancel_running_{false};
};

// The commands of the slot.
std::optional<DownloadSnapshot> get_download_state(const DownloadSlot& slot);
void cancel_download(DownloadSlot& slot);

}  // namespace commands::update
