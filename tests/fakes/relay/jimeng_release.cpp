/*
 * Publishes a byte string as a downloadable release on the fake relay. The listing and the
 * download come from the same bytes, so the digest and size a client reads match what it then
 * fetches. The Range header is parsed first, and the outcome picks the whole file, its tail or a
 * refusal.
 */
#include "fakes/relay/jimeng_release.h"

#include <charconv>

#include <fmt/format.h>

#include "fakes/release/fake_release.h"

namespace fakes {
namespace {

// N of "bytes=N-", or nothing for any other form.
std::optional<std::uint64_t> open_range_start(std::string_view range) {
    // Prefix and suffix cannot overlap, so a match has at least 7 characters and size() - 7 below
    // cannot wrap.
    if (!range.starts_with("bytes=") || !range.ends_with("-"))
        return std::nullopt;
    std::string_view digits = range.substr(6, range.size() - 7);
    std::uint64_t start = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    // from_chars stops at the first non-digit, so "bytes=0-1-" fails because end falls short of
    // the last digit.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return start;
}

}  // namespace

nlohmann::json jimeng_release(const std::string& bytes, const std::string& version) {
    return {{"version", version}, {"sha256", sha256_hex(bytes)}, {"size", bytes.size()}, {"url", kJimengDownloadPath}};
}

test_support::Reply ranged_file_reply(const test_support::RecordedRequest& request, const std::string& bytes) {
    using test_support::Reply;
    auto range = request.header("Range");
    auto start = range ? open_range_start(*range) : std::nullopt;
    if (!start)
        return Reply::text(200, bytes, "application/octet-stream");
    // Also catches an empty file, so size() - 1 below cannot wrap. With 10 bytes, "bytes=4-" gives
    // "bytes 4-9/10" and "bytes=10-" gives 416.
    if (*start >= bytes.size())
        return Reply::empty(416).header("Content-Range", fmt::format("bytes */{}", bytes.size()));
    return Reply::text(206, bytes.substr(*start), "application/octet-stream")
        .header("Content-Range", fmt::format("bytes {}-{}/{}", *start, bytes.size() - 1, bytes.size()));
}

void serve_jimeng_release(FakeRelay& relay, std::string bytes, const std::string& version) {
    // Must come before bytes is moved into the download handler.
    auto release = jimeng_release(bytes, version);
    relay.on_call(kJimengListingPath, [release](const RelayCall&) {
        return test_support::Reply::json(200, {{"ok", true}, {"data", release}});
    });
    relay.server().on("GET", kJimengDownloadPath,
                      [bytes = std::move(bytes)](const test_support::RecordedRequest& request) {
                          return ranged_file_reply(request, bytes);
                      });
}

}  // namespace fakes
