/*
 * Keeps the installer download's shared state behind one mutex and reports it as snapshots and
 * compact JSON events. The record and the running flag are independent: a record can stay after
 * its download has ended, and a cancel acts on whichever of the two exists. A download puts its
 * work between begin_download and end_download, and the cancel flag counts only between those
 * calls.
 */
#include "commands/update/download_state.h"

#include "core/json/write.h"

namespace commands::update {

std::string_view status_name(DownloadStatus status) {
    switch (status) {
        case DownloadStatus::Downloading:
            return "downloading";
        case DownloadStatus::Verifying:
            return "verifying";
        case DownloadStatus::Completed:
            return "completed";
        case DownloadStatus::Installing:
            return "installing";
        case DownloadStatus::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "downloading";
}

std::string to_json_text(const DownloadSnapshot& snapshot) {
    return json::to_compact(snapshot);
}

void emit_download_progress(const fw::AppHandle& app, const DownloadProgress& progress) {
    app.emit_json_text(kDownloadProgressEvent, json::to_compact(progress));
}

std::optional<DownloadSnapshot> DownloadSlot::snapshot() const {
    std::lock_guard lock(mutex_);
    if (!record_)
        return std::nullopt;
    return DownloadSnapshot{record_->version,
                            record_->url,
                            record_->total_bytes,
                            record_->downloaded_bytes,
                            std::string(status_name(record_->status)),
                            record_->expected_sha256};
}

void DownloadSlot::cancel() {
    std::lock_guard lock(mutex_);
    if (record_) {
        record_->cancel_requested = true;
        record_->status = DownloadStatus::Cancelled;
    }
    if (running_)
        cancel_running_ = true;
}

bool DownloadSlot::begin_download() {
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    running_ = true;
    // Cleared under the lock that sets running_, so a cancel that gets the lock afterwards is kept
    // for this download.
    cancel_running_ = false;
    return true;
}

void DownloadSlot::end_download() {
    std::lock_guard lock(mutex_);
    running_ = false;
    cancel_running_ = false;
}

std::optional<DownloadSnapshot> get_download_state(const DownloadSlot& slot) {
    return slot.snapshot();
}

void cancel_download(DownloadSlot& slot) {
    slot.cancel();
}

}  // namespace commands::update
