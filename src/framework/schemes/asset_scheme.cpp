/*
 * Serves files from disk to local pages, whole or in byte ranges. A request passes the page, path
 * and scope checks before the file is opened, and the opened descriptor is then checked to be a
 * regular file. Its size feeds the range parser, whose result picks the answer: the whole file,
 * 416, one range, or several in a multipart body. Large bodies are described by path and length
 * instead of being read into memory.
 */
#include "framework/schemes/asset_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/decimal.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/text.h"
#include "framework/schemes/app_scheme.h"
#include "framework/schemes/content_type.h"

namespace fw {
namespace {

constexpr std::string_view kAssetTarget = "framework::protocol::asset";
constexpr std::string_view kAssetOrigin = "asset://localhost";

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A Range header's positions are bare digits: unlike other decimals, no "+".
std::optional<uint64_t> parse_number(std::string_view text) {
    if (text.starts_with('+'))
        return std::nullopt;
    return core::parse_unsigned_decimal<uint64_t>(text);
}

// Reads `length` bytes at `offset`; short reads are retried, a failure leaves the body short.
std::string read_at(int fd, uint64_t offset, uint64_t length) {
    // The whole length is allocated up front, so callers must bound it. pread leaves the file
    // position alone, so sniffing the head does not disturb later range reads.
    std::string out(length, '\0');
    uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file, which can come early if the file shrank after its size
        // was taken.
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    out.resize(done);
    return out;
}

SchemeResponse status_only(int status) {
    SchemeResponse response;
    response.status = status;
    return response;
}

// Drawn anew for each multipart body, so that file contents are very unlikely to contain the
// separator. The generator is per thread and needs no lock.
std::string boundary() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return fmt::format("tarnis-ranges-{:016x}", random());
}

}  // namespace

// Three outcomes: a malformed header gives the default result, the same one the caller uses when
// there is no header; a well-formed one with nothing inside the file gives Unsatisfiable;
// otherwise the usable ranges are returned in the order asked, unmerged. One malformed range
// discards them all, while one merely outside the file is skipped.
RangeRequest parse_range_header(std::string_view header, uint64_t length, uint64_t cap) {
    RangeRequest result;
    header = trim_spaces(header);
    size_t equals = header.find('=');
    if (equals == std::string_view::npos)
        return result;
    std::string_view unit = trim_spaces(header.substr(0, equals));
    if (unit.size() != 5 || (unit != "bytes" && unit != "Bytes" && unit != "BYTES"))
        return result;
    std::vector<ByteRange> ranges;
    std::string_view specs = header.substr(equals + 1);
    bool any = false;
    size_t start = 0;
    while (start <= specs.size()) {
        size_t end = specs.find(',', start);
        if (end == std::string_view::npos)
            end = specs.size();
        std::string_view spec = trim_spaces(specs.substr(start, end - start));
        start = end + 1;
        // Empty list elements are tolerated, as in "bytes=0-1,,5-6".
        if (spec.empty())
            continue;
        size_t dash = spec.find('-');
        if (dash == std::string_view::npos)
            return {};
        std::string_view first_text = trim_spaces(spec.substr(0, dash));
        std::string_view last_text = trim_spaces(spec.substr(dash + 1));
        // Remembers that a range was given even if it is skipped below; this separates "bytes=,"
        // (default result) from "bytes=5000-" on a 1000-byte file (Unsatisfiable).
        any = true;
        if (first_text.empty()) {
            auto suffix = parse_number(last_text);
            if (!suffix)
                return {};
            // An empty file has no last byte, and length - 1 would wrap round.
            if (*suffix == 0 || length == 0)
                continue;
            // "-200" asks for the last 200 bytes: 800-999 of a 1000-byte file. "-5000" is cut to
            // the whole file, 0-999.
            uint64_t take = std::min(*suffix, length);
            ranges.push_back({length - take, length - 1});
            continue;
        }
        auto first = parse_number(first_text);
        if (!first)
            return {};
        std::optional<uint64_t> last;
        if (!last_text.empty()) {
            last = parse_number(last_text);
            if (!last || *last < *first)
                return {};
        }
        // This also catches every start position in an empty file, so length - 1 below cannot
        // wrap.
        if (*first >= length)
            continue;
        // With 1000 bytes, both "900-" and "900-5000" become 900-999.
        ranges.push_back({*first, std::min(last.value_or(length - 1), length - 1)});
    }
    if (!any)
        return {};
    if (ranges.empty()) {
        result.kind = RangeRequest::Kind::Unsatisfiable;
        return result;
    }
    // Shortens a long range instead of refusing it: with a cap of 100, 0-999 becomes 0-99. The
    // Content-Range header built from it tells the page how much it got.
    for (auto& range : ranges) {
        if (range.last - range.first + 1 > cap)
            range.last = range.first + cap - 1;
    }
    result.kind = RangeRequest::Kind::Ranges;
    result.ranges = std::move(ranges);
    return result;
}

std::string asset_request_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    if (url.starts_with(kAssetOrigin))
        path = url.substr(kAssetOrigin.size());
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return text::utf8_lossy(text::percent_decode(path));
}

SchemeResponse serve_asset_request(const AssetRequest& request, const PathScope& scope) {
    std::string path = asset_request_path(request.url);
    if (!request.from_local_page) {
        LOG_WARN(kAssetTarget, "asset protocol refused to a page that is not local: {}", path);
        return status_only(403);
    }
    // open takes a C string and would stop at the NUL, so the file opened would differ from the
    // path checked.
    if (path.find('\0') != std::string::npos) {
        LOG_ERROR(kAssetTarget, "a NUL in the path: {}", text::utf8_lossy(path));
        return status_only(403);
    }
    std::filesystem::path file(path);
    // Compared part by part, so a name such as "a..b" passes. This has to come before
    // lexically_normal, which would fold ".." parts away.
    for (const auto& part : file) {
        if (part == "..") {
            LOG_ERROR(kAssetTarget, "{}: cannot traverse directory, rewrite the path without the use of `../`", path);
            return status_only(403);
        }
    }
    // Checked as written and as the links resolve, so a link inside the scope cannot lead outside it.
    if (!scope.allows_resolved(file.lexically_normal())) {
        LOG_ERROR(kAssetTarget, "asset protocol not configured to allow the path: {}", path);
        return status_only(403);
    }
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
    // can be checked.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) {
        // Saved at once, since logging may change errno.
        int error = errno;
        if (error == EACCES || error == EPERM) {
            LOG_ERROR(kAssetTarget, "Missing OS permission to access path \"{}\": {}", path, os_error_text(error));
            return status_only(403);
        }
        LOG_ERROR(kAssetTarget, "File does not exist at path: {}", path);
        return status_only(404);
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read below.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Folders, devices and pipes are no files to serve, and reading a pipe could block for ever.
        LOG_ERROR(kAssetTarget, "not a regular file: {}", path);
        return status_only(403);
    }
    const auto length = static_cast<uint64_t>(info.st_size);

    SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    response.headers.emplace_back("Accept-Ranges", "bytes");
    // The app scheme is another origin: pages that fetch pieces themselves need to read where they are.
    response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
    // Sniffed from the start of the file even for a range request, because a piece from the middle
    // would not show the type.
    std::string content_type = content_type_for(path, read_at(fd.fd, 0, std::min<uint64_t>(length, kSniffLength)));

    auto ranges = request.range ? parse_range_header(*request.range, length, request.range_cap) : RangeRequest{};
    switch (ranges.kind) {
        case RangeRequest::Kind::Whole:
            response.headers.emplace_back("Content-Type", content_type);
            response.file = SchemeResponse::FileBody{file, length};
            return response;
        case RangeRequest::Kind::Unsatisfiable:
            response.status = 416;
            response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", length));
            return response;
        case RangeRequest::Kind::Ranges:
            break;
    }
    response.status = 206;
    if (ranges.ranges.size() == 1) {
        auto [first, last] = ranges.ranges.front();
        response.headers.emplace_back("Content-Type", content_type);
        response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, length));
        // range_cap may exceed kMaxRangeLength; a range that long is sent from the file, by length
        // and first byte, and is not held in memory.
        if (last - first + 1 > kMaxRangeLength)
            response.file = SchemeResponse::FileBody{file, last - first + 1, first};
        else
            response.body = read_at(fd.fd, first, last - first + 1);
        return response;
    }
    // Several ranges: one multipart body. Its parts together stay within one range's cap; parts past
    // it are left out and the page asks again, so no header can make us hold a file many times over.
    std::string mark = boundary();
    response.headers.emplace_back("Content-Type", "multipart/byteranges; boundary=" + mark);
    uint64_t budget = kMaxRangeLength;
    for (auto [first, last] : ranges.ranges) {
        // Needed before the next line: with no budget left, first + budget - 1 would fall before
        // first.
        if (budget == 0)
            break;
        // If two ranges each ask for three quarters of the budget, the first is sent in full and
        // the second is cut to the remaining quarter.
        last = std::min(last, first + budget - 1);
        budget -= last - first + 1;
        response.body += fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n", mark,
                                     content_type, first, last, length);
        response.body += read_at(fd.fd, first, last - first + 1);
        response.body += "\r\n";
    }
    response.body += fmt::format("--{}--\r\n", mark);
    return response;
}

}  // namespace fw
