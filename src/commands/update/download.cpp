/*
 * Brings one installer into the update cache, reporting progress through events and the slot's
 * record. Once the slot is claimed, work already done is looked for: a finished installer first,
 * then a part file. A HEAD request gives the full length, and a GET fetches the missing bytes, its
 * callbacks appending them to the part file. The length is checked before the part file is
 * renamed, because later calls take a file under the installer's name as finished. A cancel
 * travels through the slot's flag, which is handed to the client and also read by the callbacks.
 */
#include "commands/update/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "commands/update/log_target.h"
#include "commands/update/manifest.h"
#include "commands/update/update_cache.h"
#include "core/decimal.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

namespace commands::update {
namespace {

namespace fs = std::filesystem;

// One text for a cancel wherever it is noticed: during the HEAD, at the reply's head, between
// chunks or inside the client.
constexpr std::string_view kCancelled = "download cancelled";

// Shared by HEAD and GET, so both follow the same redirect rules and stall limit and the length
// asked for belongs to the file fetched. The request keeps a pointer to the slot's cancel flag, so
// the slot must outlive it.
http::Request download_request(std::string method, const std::string& address, const DownloadSlot& slot,
                               const DownloadSettings& settings) {
    http::Request request;
    request.method = std::move(method);
    request.url = address;
    request.headers.set("User-Agent", std::string(kUpdaterUserAgent));
    request.follow_redirects = true;
    request.max_redirects = kDownloadMaxRedirects;
    request.redirect_scope = settings.redirects;
    request.timeouts.idle = settings.stall_limit;
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    request.cancel = &slot.cancel_flag();
    return request;
}

// The client's error for a failed request, a stall worded for the user.
std::string request_failure(const http::Error& error, const DownloadSettings& settings) {
    if (error.kind == http::ErrorKind::Timeout) {
        // Whole seconds are shown as such: 60000 gives "60 s", while 1500 gives "1500 ms".
        const auto ms = settings.stall_limit.count();
        return fmt::format("no byte received for {} (the part file is kept to resume)",
                           ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms));
    }
    return error.message;
}

// The part file's length on disk, or nothing when it cannot be read.
std::optional<std::uint64_t> length_on_disk(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? std::nullopt : std::optional<std::uint64_t>(size);
}

// Only the announced number of bytes is a whole installer. Short, the part file stays to be resumed;
// longer, it cannot be the announced file and goes, so the next download starts afresh.
Status check_complete(const fs::path& part, std::uint64_t announced) {
    auto length = length_on_disk(part);
    if (!length)
        return std::unexpected(std::string("download incomplete: the part file cannot be read"));
    if (*length < announced) {
        return std::unexpected(fmt::format(
            "download incomplete: {} of {} bytes received (the part file is kept to resume)", *length, announced));
    }
    if (*length > announced) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(fmt::format("download larger than announced: {} bytes for {}; the part file is removed",
                                           *length, announced));
    }
    return {};
}

// One download's fixed values and what it has done so far.
struct Download {
    // These three are references, so the caller's objects must live until the download returns.
    const fw::AppHandle& app;
    DownloadSlot& slot;
    const DownloadSettings& settings;
    std::string address;
    std::string version;
    std::string expected_sha256;
    fs::path installer;
    fs::path part;
    // Length of the part file before the GET; it is also the offset at which the transfer resumes.
    std::uint64_t part_length = 0;
    // Length of the whole installer as the HEAD reply gave it, not of the bytes still to come.
    std::uint64_t announced = 0;

    // Builds a fresh record with no cancel requested, so storing it over an older one drops a
    // request noted there.
    DownloadState record(DownloadStatus status, std::uint64_t total, std::uint64_t downloaded) const {
        return {version, address, expected_sha256, total, downloaded, false, status};
    }
    void progress(std::uint64_t downloaded, std::uint64_t total, std::string_view status) const {
        emit_download_progress(app, {downloaded, total, version, std::string(status), std::nullopt});
    }
    // The record is set before the event goes out, so a listener that looks at the slot on
    // "completed" finds the matching state.
    void completed(std::uint64_t size) const {
        slot.with_record(
            [&](std::optional<DownloadState>& current) { current = record(DownloadStatus::Completed, size, size); });
        progress(size, size, "completed");
    }
};

// Expects a part file shorter than announced, or none. The callbacks run inside send and work on
// the locals below: stop holds their own reason for ending, accepted says that the part file was
// opened, and count is the total on disk, earlier bytes included.
Result<std::string> transfer(Download& d) {
    // Set by the callbacks when they stop the transfer themselves; the client's error then says less.
    std::optional<std::string> stop;
    bool accepted = false;
    UniqueFd file;
    std::uint64_t count = d.part_length;

    auto request = download_request("GET", d.address, d.slot, d.settings);
    // With 4000 of 10000 bytes present this asks for "bytes=4000-", and count then runs from 4000
    // to 10000.
    if (d.part_length > 0)
        request.headers.set("Range", fmt::format("bytes={}-", d.part_length));
    request.on_head = [&](int status, const http::Headers&) {
        // The part file is not opened on this path, so an error page cannot end up in it.
        if (status < 200 || status >= 300)
            return true;  // the body words the error
        // Any success other than 206 means the body is not the requested range. Appending a body
        // that starts at byte 0 would spoil the file, so the part goes and this download fails;
        // the next call starts from nothing.
        if (status != 206 && d.part_length > 0) {
            std::error_code ignored;
            fs::remove(d.part, ignored);
            stop = "server does not support resume";
            return false;
        }
        // A cancel that came while the requests were under way stops this download too.
        const bool cancelled = d.slot.with_record([&](std::optional<DownloadState>& current) {
            // The new record clears the cancel mark, so the slot's flag is asked right after, in
            // the same call, and the mark is put back when it is set.
            current = d.record(DownloadStatus::Downloading, d.announced, d.part_length);
            if (d.slot.cancelled()) {
                current->cancel_requested = true;
                current->status = DownloadStatus::Cancelled;
            }
            return current->cancel_requested;
        });
        if (cancelled) {
            stop = std::string(kCancelled);
            return false;
        }
        d.progress(d.part_length, d.announced, "downloading");
        // O_APPEND puts the new bytes behind those already there, and there is no O_TRUNC, since
        // either would otherwise lose the part being resumed.
        file.reset(::open(d.part.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (!file) {
            stop = "open part file: " + os_error_text(errno);
            return false;
        }
        accepted = true;
        return true;
    };
    request.on_body = [&](std::string_view chunk) {
        // Asked before the write, so a chunk that arrives after a cancel is dropped and the part
        // file keeps what came earlier.
        if (d.slot.cancelled()) {
            stop = std::string(kCancelled);
            return false;
        }
        if (auto written = write_all(file.get(), chunk); !written) {
            stop = "write chunk: " + written.error();
            return false;
        }
        // Counted only after the whole chunk is written, so event and record do not run ahead of
        // the file.
        count += chunk.size();
        d.progress(count, d.announced, "downloading");
        d.slot.with_record([&](std::optional<DownloadState>& current) {
            if (current)
                current->downloaded_bytes = count;
        });
        return true;
    };

    auto response = http::Client().send(request);
    // Comes before the client's error, which would only say that a callback stopped the transfer.
    if (stop)
        return std::unexpected(*stop);
    if (!response) {
        // The client can stop on the cancel flag between callbacks, and then stop is still empty.
        if (d.slot.cancelled())
            return std::unexpected(std::string(kCancelled));
        // accepted tells a connection lost in mid-body from a request that failed before its body
        // was taken.
        return std::unexpected(fmt::format("{}: {}", accepted ? "download chunk" : "download GET",
                                           request_failure(response.error(), d.settings)));
    }
    if (!response->success())
        return std::unexpected(
            fmt::format("download failed: HTTP {} — {}", response->status, response->decoded_text()));
    if (!accepted)
        return std::unexpected(std::string("download GET: the reply's head was not seen"));

    // Some file systems report a failed write only on close, so its result counts. It also has to
    // come before the length check and the rename.
    if (file.close() != 0)
        return std::unexpected("write chunk: " + os_error_text(errno));
    // Measures the file itself instead of trusting count, so the bytes from earlier runs are
    // included.
    TRY(check_complete(d.part, d.announced));
    std::error_code ec;
    // Both names lie in the cache folder, so the rename replaces the name in one step and no
    // half-copied installer can appear.
    fs::rename(d.part, d.installer, ec);
    if (ec)
        return std::unexpected("rename part: " + os_error_text(ec));
    d.completed(d.announced);
    return d.installer.string();
}

Result<std::string> download_installer(const fw::AppHandle& app, DownloadSlot& slot, const std::string& url,
                                       const std::string& version, const std::string& expected_sha256,
                                       const std::optional<std::string>& download_token,
                                       const DownloadSettings& settings) {
    Download d{app, slot, settings};
    // The token is appended as it is, even after a query: the update service reads it that way.
    d.address = download_token ? fmt::format("{}?token={}", url, *download_token) : url;
    d.version = version;
    d.expected_sha256 = expected_sha256;
    // Must pass before the version is built into the two file names below.
    TRY(check_installer_version(version));
    const fs::path cache = TRY(update_cache_dir(app));
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec)
        return std::unexpected("create cache dir: " + os_error_text(ec));
    d.installer = cache / installer_file_name(version);
    d.part = cache / part_file_name(version);

    // symlink_status does not follow links, so even a dangling link counts as present. It also
    // fills ec, which is why ec is tested second; an error other than "not found" leads on to the
    // download.
    if (fs::symlink_status(d.installer, ec).type() != fs::file_type::not_found && !ec) {
        LOG_INFO(kLogTarget, "Update installer already exists at {}", d.installer.string());
        // The existing file is not measured, so both sizes are reported as 0.
        d.completed(0);
        return d.installer.string();
    }
    const auto part_size = fs::file_size(d.part, ec);
    // No readable part file means a start from byte 0.
    d.part_length = ec ? 0 : part_size;

    auto head = http::Client().send(download_request("HEAD", d.address, slot, settings));
    if (!head) {
        if (slot.cancelled())
            return std::unexpected(std::string(kCancelled));
        return std::unexpected("download HEAD: " + request_failure(head.error(), settings));
    }
    const auto announced =
        core::parse_unsigned_decimal<std::uint64_t>(head->headers.get("content-length").value_or(""));
    // A length that is absent or not a plain decimal number ends here, since completeness could
    // not be judged without it.
    if (!announced)
        return std::unexpected(std::string("missing content-length"));
    d.announced = *announced;

    // With nothing left to fetch no GET is sent; a range starting at the file's end could not be
    // satisfied. An exact match, 10000 of 10000, goes straight to the rename.
    if (d.part_length >= d.announced) {
        // A part file longer than announced is no whole installer either.
        if (d.part_length > d.announced)
            TRY(check_complete(d.part, d.announced));
        fs::rename(d.part, d.installer, ec);
        if (ec)
            return std::unexpected("rename: " + os_error_text(ec));
        d.completed(d.announced);
        return d.installer.string();
    }
    return transfer(d);
}

}  // namespace

Result<std::string> download_update(const fw::AppHandle& app, DownloadSlot& slot, const std::string& url,
                                    const std::string& version, const std::string& expected_sha256,
                                    const std::optional<std::string>& download_token,
                                    const DownloadSettings& settings) {
    // Returns before the guard below exists, so a refused second call does not release the slot of
    // the running download.
    if (!slot.begin_download())
        return std::unexpected(std::string("a download is already running"));
    struct EndDownload {
        DownloadSlot& slot;
        // Releases the slot on every way out, errors included; otherwise later downloads would be
        // refused as already running.
        ~EndDownload() { slot.end_download(); }
    } end{slot};
    return download_installer(app, slot, url, version, expected_sha256, download_token, settings);
}

}  // namespace commands::update
