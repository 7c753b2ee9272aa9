/*
 * Carries one install request from listing to running tool in a single blocking pass: fetch the
 * listing, download into the partial file, verify it, swap it in, run the tool's version command
 * and write the install record. The partial file is the state kept between attempts, since its
 * size on disk decides where the next request resumes. The steps depend on their order: nothing is
 * swapped in before its digest matches, and the record is written only after the tool has reported
 * the listed version. Once the first "downloading" event is out, a failing step emits "failed"
 * before its error is returned; earlier refusals emit nothing.
 */
#include "jimeng/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "core/decimal.h"
#include "core/http_client.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/rfc3339.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "core/write_all.h"
#include "framework/app.h"
#include "jimeng/command_road.h"
#include "jimeng/install.h"
#include "jimeng/manifest_fetch.h"
#include "jimeng/paths.h"
#include "jimeng/runner.h"
#include "jimeng/store.h"
#include "relay/config.h"

namespace jimeng {
namespace {

// A listing is used as it stands only when it expires later than now plus this margin: at 1000, an
// expiry of 1031 is kept and one of 1030 is fetched again.
constexpr std::int64_t kRefreshMarginSecs = 30;
// Two renewals allow three requests in all; a 403 on the third ends the download as
// "ticket_expired".
constexpr int kTicketRenewals = 2;
constexpr int kMaxRedirects = 5;
constexpr auto kDownloadLimit = std::chrono::seconds(3600);
// An error reply's body is never used; only this much of it is read.
constexpr std::uint64_t kErrorBodyBytes = 4096;
constexpr std::uint64_t kSelfCheckSecs = 60;

// Only one installation works on the partial file and the tool at a time.
std::atomic<bool> installing{false};

// The exchange sets the flag and returns its old value in one step, so of two simultaneous callers
// just one sees false and holds it. The destructor clears the flag only for the holder; otherwise
// a refused call would release the installation still running. Copying is deleted because a copy
// would clear the flag a second time.
class InstallGuard {
  public:
    InstallGuard() : held_(!installing.exchange(true)) {}
    ~InstallGuard() {
        if (held_)
            installing.store(false);
    }
    InstallGuard(const InstallGuard&) = delete;
    InstallGuard& operator=(const InstallGuard&) = delete;
    bool held() const { return held_; }

  private:
    bool held_;
};

// Compares the parsed number lists, so "v1.2.0" equals "1.2.0-beta". The lists must have the same
// length: "1.2" and "1.2.0" differ here, although compare_versions counts the missing position as
// 0.
bool same_version(std::string_view a, std::string_view b) {
    return parse_component_version(a) == parse_component_version(b);
}

// A missing or unreadable file counts as empty, which makes the download start at byte 0.
std::uint64_t size_or_zero(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// The "downloading" reports of the download: each stores its count for the events that follow it.
class ProgressReporter {
  public:
    // The count starts at the partial file's size, so a failure before any reply reports the bytes
    // already on disk instead of 0.
    ProgressReporter(const fw::AppHandle& app, std::string version, std::uint64_t start)
        : app_(app), version_(std::move(version)), counter_(start) {}

    void operator()(std::uint64_t downloaded, std::uint64_t total) {
        counter_.exchange(downloaded);
        emit_cli_progress(app_, "downloading", downloaded, total, version_, std::nullopt);
    }
    std::uint64_t downloaded() const { return counter_.load(); }

  private:
    const fw::AppHandle& app_;
    std::string version_;
    std::atomic<std::uint64_t> counter_;
};

// What the download of one listing needs.
struct Download {
    // The references borrow objects owned by the caller, which must outlive the download; install
    // keeps them as locals until it returns.
    const fw::AppHandle& app;
    const http::Client& client;
    std::string base_url;
    std::filesystem::path part;
    const LatestComponent& listing;
    ProgressReporter& report;
    // Set when the program exits, so a download in progress ends with it.
    const std::atomic<bool>* cancel = nullptr;
};

JimengError other(std::int32_t code, std::string message, std::optional<std::string> error_class = std::nullopt) {
    return {OtherError{.code = code, .message = std::move(message), .error_class = std::move(error_class)}};
}

// One request for the rest of the file. Ok(status) for a status the loop decides on (403, 404, 416,
// anything else unaccepted) and for 200/206 whose body went to the partial file.
std::expected<int, JimengError> request_part(const Download& download, const std::string& address) {
    // Measured anew on each call, so the request after a ticket renewal continues from what is on
    // disk at that moment.
    const std::uint64_t offset = size_or_zero(download.part);
    auto request = http::Request::get(resolve_download_url(download.base_url, address));
    request.follow_redirects = true;
    request.max_redirects = kMaxRedirects;
    request.timeouts.total = std::chrono::duration_cast<http::Millis>(kDownloadLimit);
    request.max_error_body_bytes = kErrorBodyBytes;
    request.cancel = download.cancel;
    // Byte positions count from 0, so a part of 1000 bytes holds 0 to 999 and "bytes=1000-" asks
    // for the rest. An empty part sends no Range and gets the whole file.
    if (offset > 0)
        request.headers.set("Range", fmt::format("bytes={}-", offset));

    // Stays 0 until a head arrives, which later tells a call without any reply from one answered
    // with a status.
    int status = 0;
    UniqueFd file;
    std::uint64_t written = 0;
    std::uint64_t total = 0;
    // Filled by the callbacks when they stop the call themselves, because their bool result cannot
    // carry the reason.
    std::optional<JimengError> failure;
    const std::uint64_t listed_size = download.listing.size;
    // The file is opened on the head, so a 200 never appends to an old part and a 206 never truncates it.
    request.on_head = [&](int head_status, const http::Headers& headers) {
        status = head_status;
        if (status != 200 && status != 206)
            return status < 200 || status >= 300;  // another 2xx ends the call unread
        // The listing's size wins when there is one. Otherwise the reply's length is used, and a
        // 206 counts only the remaining bytes: 400 on disk and a length of 600 give a total of
        // 1000. Without a readable length the total stays 0.
        if (listed_size != 0) {
            total = listed_size;
        } else if (auto length =
                       core::parse_unsigned_decimal<std::uint64_t>(headers.get("Content-Length").value_or(""))) {
            total = status == 206 ? *length + offset : *length;
        }
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (status == 200 ? O_TRUNC : O_APPEND);
        file.reset(::open(download.part.c_str(), flags, 0644));
        if (!file.valid()) {
            failure = other(-1, "打开 .part 失败: " + os_error_text(errno));
            return false;
        }
        // Starting a 206 at the offset keeps the count, the progress and the size limit in terms
        // of the whole file, not of this one reply.
        written = status == 200 ? 0 : offset;
        download.report(written, total);
        return true;
    };
    // Returning false stops the transfer. A piece that would pass the listed size is dropped
    // whole: with 1000 listed and 900 written, a piece of 200 is refused and the file stays at
    // 900.
    request.on_body = [&](std::string_view piece) {
        if (!file.valid() || piece.empty())
            return file.valid();
        // A body larger than the listing could only fill the disk: it is stopped before it is written.
        if (listed_size != 0 && written + piece.size() > listed_size) {
            failure = other(-1, "写入 .part 失败: 超出清单大小");
            return false;
        }
        if (auto wrote = write_all(file.get(), piece); !wrote) {
            failure = other(-1, "写入 .part 失败: " + wrote.error());
            return false;
        }
        // Counted only after the write succeeded, so progress does not run ahead of the data
        // handed to the file.
        written += piece.size();
        download.report(written, total);
        return true;
    };

    auto response = download.client.send(request);
    // Closed by hand, not left to the destructor, because close can report a write error that
    // would otherwise be lost. The result is examined further down, after the more specific
    // failures.
    int closed = file.close();
    if (failure)
        return std::unexpected(std::move(*failure));
    // An interrupted transfer is an error even though its head was accepted. The bytes already
    // written stay in the partial file for the next attempt to resume from.
    if (status == 200 || status == 206) {
        if (!response)
            return std::unexpected(JimengError{NetworkError{"组件下载中断: " + response.error().message}});
        if (closed != 0)
            return std::unexpected(other(-1, "写入 .part 失败: " + os_error_text(errno)));
        return status;
    }
    // Any other status that arrived goes to the caller even if the call itself ended with an
    // error, as it does when the head callback stops an unaccepted 2xx.
    if (status != 0)
        return status;
    return std::unexpected(JimengError{
        NetworkError{"组件下载请求失败: " + (response ? std::string("no reply") : response.error().message)}});
}

// Downloads into the partial file, resuming from what it holds, renewing the ticket on 403.
std::expected<void, JimengError> download_component_part(const Download& download) {
    // The listing must have an address; install checks that before it calls.
    std::string address = *download.listing.url;
    int renewals_left = kTicketRenewals;
    while (true) {
        int status = TRY(request_part(download, address));
        switch (status) {
            case 200:
            case 206:
                return {};
            case 403: {
                if (renewals_left == 0)
                    return std::unexpected(other(403, "组件下载票据反复过期——请稍后重试", "ticket_expired"));
                --renewals_left;
                auto renewed = TRY(fetch_jimeng_cli_manifest(download.app));
                if (!renewed)
                    return std::unexpected(other(-1, "换票失败：服务端清单变为未上架"));
                // The partial file may already hold bytes of the first listing's version, and the
                // digest checked afterwards is that listing's too. Continuing with another release
                // would join two different files. Only the address is taken from the renewed
                // listing.
                if (!same_version(renewed->version, download.listing.version))
                    return std::unexpected(other(-1, "换票失败：上架版本在下载途中有变，请重新发起安装"));
                if (!renewed->url)
                    return std::unexpected(other(-1, "换票失败：新清单缺少 url"));
                address = *renewed->url;
                continue;
            }
            case 404:
                return std::unexpected(other(404, "服务端没有该版本的组件文件"));
            // The offset lies outside the server's file, so asking again with the same part would
            // repeat the error. Removing it makes the next attempt start at byte 0.
            case 416: {
                std::error_code ignored;
                std::filesystem::remove(download.part, ignored);
                return std::unexpected(other(416, "续传越界（.part 已重置），请重试", "resume_out_of_range"));
            }
            default:
                return std::unexpected(other(status, fmt::format("组件下载 HTTP {}", status)));
        }
    }
}

// The listing to install: fetched, and fetched once more when its ticket runs out within the margin.
std::expected<LatestComponent, JimengError> listing_in_use(const fw::AppHandle& app, const JimengSettings& settings) {
    auto listed = TRY(fetch_jimeng_cli_manifest(app));
    if (!listed)
        return std::unexpected(other(-1, "服务端尚未上架即梦组件版本，请稍后再试"));
    LatestComponent listing = std::move(*listed);
    if (!listing.expires_at)
        return listing;
    // An expiry that cannot be parsed is treated like a missing one: the listing is used, and a
    // 403 during the download still renews the ticket.
    auto expires = core::parse_rfc3339_unix_secs(*listing.expires_at);
    if (!expires || *expires > unix_now_secs(*settings.clock) + kRefreshMarginSecs)
        return listing;
    // A failed second fetch ends the installation, but a reply with no component or with another
    // version leaves the first listing in use.
    auto refreshed = TRY(fetch_jimeng_cli_manifest(app));
    if (refreshed && same_version(refreshed->version, listing.version))
        return std::move(*refreshed);
    return listing;
}

// Runs with the install guard held by its caller, since it works on the shared partial file and
// tool path.
std::expected<JimengCliStatus, JimengError> install(const fw::AppHandle& app, std::string_view requested_version) {
    const auto settings = jimeng_settings(app);
    const JimengPaths paths = TRY(resolve_jimeng_paths(app));
    const LatestComponent listing = TRY(listing_in_use(app, *settings));
    std::string_view requested = text::trim(requested_version);
    if (!requested.empty() && !same_version(requested, listing.version)) {
        return std::unexpected(other(
            -1, fmt::format("请求安装 {}，但服务端当前上架的是 {}——只允许安装上架版本", requested, listing.version)));
    }
    if (!listing.url)
        return std::unexpected(other(-1, "组件清单缺少下载地址（url）"));
    // Must come before the download: opening with O_CREAT creates the partial file but not the
    // folder it lies in.
    TRY(ensure_jimeng_dirs(paths));

    const std::uint64_t size = listing.size;
    const std::string& version = listing.version;
    auto emit = [&](std::string phase, std::uint64_t downloaded, std::optional<std::string> error = std::nullopt) {
        emit_cli_progress(app, std::move(phase), downloaded, size, version, std::move(error));
    };
    emit("downloading", 0);
    // Our client is built per call and cannot fail to build.
    const http::Client client;
    auto config = app.try_state<relay::RelayConfig>();
    const std::filesystem::path part = paths.download_part_path();
    ProgressReporter report(app, version, size_or_zero(part));
    Download download{
        app, client, config ? config->server_url : std::string(), part, listing, report, settings->stopping.get()};
    if (auto downloaded = download_component_part(download); !downloaded) {
        emit("failed", report.downloaded(), downloaded.error().message());
        return std::unexpected(std::move(downloaded.error()));
    }

    emit("verifying", report.downloaded());
    // Hashes the complete file, so bytes left by an earlier attempt are checked together with
    // those just received.
    if (auto verified = verify_component_download(part, listing.sha256, size); !verified) {
        emit("failed", report.downloaded(), verified.error().message());
        return std::unexpected(std::move(verified.error()));
    }
    emit("installing", report.downloaded());
    const std::filesystem::path exe = jimeng_cli_exe_path(paths);
    if (auto swapped = swap_in_component(part, exe); !swapped) {
        emit("failed", size, swapped.error());
        return std::unexpected(other(-1, swapped.error()));
    }

    // The new program is already in place here. A failure from now on leaves it there and returns
    // before a new record is written.
    auto reported = run_call({{"version"}, kSelfCheckSecs}, paths, *settings);
    if (!reported) {
        const std::string& message = reported.error().message();
        emit("failed", size, "version 验证失败: " + message);
        return std::unexpected(other(-4, "组件装好后无法运行 `version`: " + message, "verify_failed"));
    }
    // Stays empty when the reply is no object or has no text under "version"; an empty text has no
    // version numbers, so it cannot match a listing that has some.
    std::string self_reported;
    if (reported->is_object()) {
        auto member = reported->find("version");
        if (member != reported->end() && member->is_string())
            self_reported = member->get<std::string>();
    }
    if (!same_version(self_reported, version)) {
        std::string message =
            fmt::format("组件自报版本 {} 与上架版本 {} 不一致——拒绝标记安装成功", self_reported, version);
        emit("failed", size, message);
        return std::unexpected(other(-4, std::move(message), "version_mismatch"));
    }

    InstalledMeta meta{version, listing.sha256, size, unix_now_secs(*settings->clock)};
    if (auto recorded = write_installed_meta(paths, meta); !recorded) {
        std::string message = "写安装记录失败: " + recorded.error();
        emit("failed", size, message);
        return std::unexpected(other(-1, std::move(message)));
    }
    emit("completed", size);
    // No update is available because the version just installed is the listed one.
    return JimengCliStatus{.installed = true,
                           .version = version,
                           .path = text::path_text(exe),
                           .latest = summarize_latest(listing),
                           .update_available = false};
}

}  // namespace

std::expected<JimengCliStatus, JimengError> install_jimeng_cli(const fw::AppHandle& app,
                                                               std::string_view requested_version) {
    // Lives until the function returns, so the flag is released on success, on error and when an
    // exception passes through.
    InstallGuard guard;
    if (!guard.held())
        return std::unexpected(other(-1, "即梦组件正在安装中，请稍候"));
    return install(app, requested_version);
}

}  // namespace jimeng
