/*
 * Answers GETs from a table of files, as a whole or as a byte range, and plays scripted failures
 * first. Each request goes through reply_for(), which holds the mutex throughout because it uses
 * up the scripts in the file's entry: a queued status, then the range, then a queued cut. A path
 * without a file may still get the shared WAV. make_wav() builds such a file from nothing but
 * sizes and rates.
 */
#include "fakes/media/fake_media.h"

#include <fmt/format.h>

#include <charconv>

namespace fakes {
namespace {

// "bytes=S-E" or "bytes=S-": the first and last byte asked for.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(std::string_view header) {
    // Nothing is returned for a header that does not fit, and also for the suffix form
    // "bytes=-500", whose dash comes first. The caller then sends the whole file.
    if (!header.starts_with("bytes="))
        return std::nullopt;
    header.remove_prefix(6);
    auto dash = header.find('-');
    if (dash == std::string_view::npos || dash == 0)
        return std::nullopt;
    std::uint64_t first = 0;
    auto start = header.substr(0, dash);
    if (std::from_chars(start.data(), start.data() + start.size(), first).ec != std::errc())
        return std::nullopt;
    auto end_text = header.substr(dash + 1);
    if (end_text.empty())
        return std::pair{first, std::optional<std::uint64_t>()};
    std::uint64_t last = 0;
    if (std::from_chars(end_text.data(), end_text.data() + end_text.size(), last).ec != std::errc())
        return std::nullopt;
    return std::pair{first, std::optional<std::uint64_t>(last)};
}

// Lowest byte first: 16000 (0x3E80) in 4 bytes becomes 80 3E 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

FakeMedia::FakeMedia() {
    server_.set_fallback([this](const test_support::RecordedRequest& request) {
        if (request.method != "GET")
            return test_support::Reply::empty(405);
        return reply_for(request.path, request);
    });
}

void FakeMedia::serve(const std::string& path, MediaFile file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
    // A replaced file starts again with its full allowance of ranged replies.
    ranged_sent_[path] = 0;
}

void FakeMedia::serve_any_media_wav(std::string wav) {
    std::lock_guard lock(mutex_);
    media_wav_ = std::move(wav);
}

std::vector<std::string> FakeMedia::ranges(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests_to("GET", path))
        out.push_back(request.header("Range").value_or(""));
    return out;
}

test_support::Reply FakeMedia::reply_for(const std::string& path, const test_support::RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) {
        if (media_wav_ && path.starts_with("/media/") && path.ends_with(".wav"))
            return test_support::Reply::text(200, *media_wav_, "audio/wav");
        return test_support::Reply::empty(404);
    }
    MediaFile& file = found->second;
    // A queued status uses up the request before ranges or cuts are looked at, so those scripts
    // wait for a later request.
    if (!file.statuses.empty()) {
        int status = file.statuses.front();
        file.statuses.pop_front();
        return test_support::Reply::empty(status);
    }
    const std::uint64_t size = file.bytes.size();
    auto range = parse_range(request.header("Range").value_or(""));
    bool ranged = range && file.honour_range && (!file.ranged_replies || ranged_sent_[path] < *file.ranged_replies);
    int status = 200;
    std::string body = file.bytes;
    std::optional<std::string> content_range;
    if (ranged) {
        // Also catches an empty file, where size - 1 below would wrap around. A 416 uses up
        // neither a ranged reply nor a cut.
        if (range->first >= size) {
            auto reply = test_support::Reply::empty(416);
            reply.header("Content-Range", fmt::format("bytes */{}", size));
            return reply;
        }
        // Both ends are inclusive. For 10 bytes, "bytes=4-" gives last = 9, a body of 6 bytes and
        // "bytes 4-9/10".
        std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
        body = file.bytes.substr(range->first, last - range->first + 1);
        status = 206;
        content_range = fmt::format("bytes {}-{}/{}", range->first, last, size);
        ++ranged_sent_[path];
    }
    auto reply = test_support::Reply::empty(status);
    if (!file.cut_after.empty()) {
        // The full length is announced, fewer bytes are sent, and the connection closes.
        std::uint64_t cut = std::min<std::uint64_t>(file.cut_after.front(), body.size());
        file.cut_after.pop_front();
        // The announced length must exceed what is sent, or the client would see a complete reply.
        // A body of 10 cut after 4 announces 10; cut after 20, it sends all 10 and announces 11.
        reply.declared_length = body.size() + (cut == body.size() ? 1 : 0);
        body.resize(cut);
    }
    reply.body.push_back({std::move(body)});
    if (content_range)
        reply.header("Content-Range", *content_range);
    if (!file.content_type.empty())
        reply.header("Content-Type", file.content_type);
    return reply;
}

std::string make_wav(std::uint32_t data_bytes, std::uint32_t sample_rate, std::uint16_t channels) {
    // Bytes per sample frame, two for each channel's 16-bit sample.
    const std::uint32_t block_align = 2u * channels;
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte head: 32000 data bytes give 32036 here and a file of
    // 32044 bytes.
    put_le(out, 36 + data_bytes, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, channels, 2);
    put_le(out, sample_rate, 4);
    put_le(out, sample_rate * block_align, 4);
    put_le(out, block_align, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data_bytes, 4);
    out.append(data_bytes, '\0');
    return out;
}

}  // namespace fakes
