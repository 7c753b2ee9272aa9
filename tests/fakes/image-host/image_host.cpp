/*
 * Accepts files in multipart POSTs, keeps their bytes in memory and gives each a numbered address
 * to fetch them back from. The server passes requests to handle(), which pulls the "file" part out
 * with multipart_part() and appends it to a list guarded by one mutex. An address carries the
 * 1-based place in that list, so entries must stay in order and in place. uploads() lets a test
 * read the same list.
 */
#include "fakes/image-host/image_host.h"

#include <nlohmann/json.hpp>

namespace fakes {

using test_support::RecordedRequest;
using test_support::Reply;

std::optional<std::string> multipart_part(const std::string& content_type, const std::string& body,
                                          std::string_view name) {
    // The boundary is the text after "boundary=" (9 characters) up to a ';', without surrounding
    // quotes. Body delimiters are that text with "--" in front.
    auto at = content_type.find("boundary=");
    if (!content_type.starts_with("multipart/form-data") || at == std::string::npos)
        return std::nullopt;
    std::string boundary = content_type.substr(at + 9);
    if (auto end = boundary.find(';'); end != std::string::npos)
        boundary.resize(end);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + boundary;
    const std::string wanted = "name=\"" + std::string(name) + "\"";
    for (auto start = body.find(delimiter); start != std::string::npos;) {
        auto part_start = start + delimiter.size();
        // A part ends at the line break before the next delimiter, and that break is not content.
        // The closing delimiter, marked by "--" after it, ends the search, as does a part with no
        // delimiter behind it.
        auto next = body.find("\r\n" + delimiter, part_start);
        if (next == std::string::npos || body.compare(part_start, 2, "--") == 0)
            break;
        auto head_end = body.find("\r\n\r\n", part_start);
        if (head_end != std::string::npos && head_end < next) {
            std::string head = body.substr(part_start, head_end - part_start);
            if (head.find(wanted) != std::string::npos)
                return body.substr(head_end + 4, next - head_end - 4);
        }
        // Skips the two bytes of the line break so that start rests on the delimiter itself, as in
        // the first round.
        start = next + 2;
    }
    return std::nullopt;
}

FakeImageHost::FakeImageHost() {
    server_.set_fallback([this](const RecordedRequest& request) { return handle(request); });
}

std::vector<std::string> FakeImageHost::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

Reply FakeImageHost::handle(const RecordedRequest& request) {
    // Building the reply in a lambda gives its many returns one exit, where the cross-origin
    // header is added to errors and preflights too.
    Reply reply = [&] {
        if (request.method == "OPTIONS")
            return Reply::empty(204)
                .header("Access-Control-Allow-Methods", "GET, POST")
                .header("Access-Control-Allow-Headers", "Content-Type");
        if (request.method == "POST" && request.path == "/upload") {
            auto file = multipart_part(request.header("Content-Type").value_or(""), request.body, "file");
            if (!file)
                return Reply::json(400, nlohmann::json{{"error", "a multipart part named \"file\" is required"}});
            std::lock_guard lock(mutex_);
            uploads_.push_back(std::move(*file));
            // Read under the lock that covered the push, so the size is this file's number: the
            // first upload gets "/images/1".
            return Reply::json(200, nlohmann::json{{"url", base_url() + "/images/" + std::to_string(uploads_.size())}});
        }
        constexpr std::string_view kImages = "/images/";
        if (request.method == "GET" && request.path.starts_with(kImages)) {
            std::lock_guard lock(mutex_);
            std::string number = request.path.substr(kImages.size());
            for (std::size_t i = 0; i < uploads_.size(); ++i) {
                // Compared as text, so "01" or "1x" finds nothing and ends in the 404 below.
                if (number == std::to_string(i + 1))
                    return Reply::text(200, uploads_[i], "application/octet-stream");
            }
        }
        return Reply::json(404, nlohmann::json{{"error", "not found"}});
    }();
    reply.header("Access-Control-Allow-Origin", "*");
    return reply;
}

}  // namespace fakes
