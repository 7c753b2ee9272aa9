/*
 * Parses one HTTP/1.1 request piece by piece on top of Beast, in two phases: first the head, then
 * the body once want_body has set its limit. Each feed reports how many bytes it consumed, and the
 * caller has to offer the unconsumed rest again together with what arrives next. When the head
 * completes, its fields are copied into head_, from which framing_fault judges the framing and
 * want_body checks the announced length. A fault is final: every later feed returns it again.
 */
#include "core/http_server/request_parser.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http::serving {

namespace bhttp = boost::beast::http;

struct RequestParser::Beast {
    bhttp::request_parser<bhttp::string_body> parser;
    std::optional<RequestFault> pending;  // a fault found outside Beast, reported by the next feed
};

namespace {

// Strips spaces and tabs at both ends and lowers the rest, so " Chunked" compares equal to
// "chunked"; blank text gives an empty string.
std::string lower_trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Every transfer coding the request names, in order, across repeated fields.
std::vector<std::string> transfer_codings(const Headers& headers) {
    std::vector<std::string> codings;
    for (const auto& value : headers.get_all("Transfer-Encoding")) {
        std::string_view rest = value;
        while (true) {
            auto comma = rest.find(',');
            // Empty elements are kept: "chunked," yields "chunked" and "", two codings, which
            // framing_fault then refuses.
            codings.push_back(lower_trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return codings;
}

RequestFault fault_of(const boost::system::error_code& ec) {
    if (ec == bhttp::error::header_limit)
        return {431, "request head too large"};
    if (ec == bhttp::error::body_limit)
        return {413, "request body too large"};
    if (ec == bhttp::error::bad_transfer_encoding)
        return {400, "conflicting or repeated framing: " + ec.message()};
    if (ec == bhttp::error::bad_chunk || ec == bhttp::error::bad_chunk_extension)
        return {400, "invalid chunked body: " + ec.message()};
    return {400, ec.message()};
}

}  // namespace

RequestParser::RequestParser(std::uint32_t header_limit) : beast_(std::make_unique<Beast>()) {
    auto& parser = beast_->parser;
    parser.header_limit(header_limit);
    // The body limit is set when the body is wanted. (No limit is spelled as the largest one: this Beast
    // compares a length against an empty limit as if the limit were exceeded.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
}

RequestParser::~RequestParser() = default;

RequestParser::Step RequestParser::feed(std::string_view input) {
    Step step;
    if (beast_->pending) {
        step.fault = beast_->pending;
        return step;
    }
    auto& parser = beast_->parser;
    auto put = [&]() -> bool {
        boost::system::error_code ec;
        auto rest = input.substr(step.consumed);
        std::size_t used = parser.put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
        // Counted before the error is looked at, since Beast may have used bytes even when it
        // reports one.
        step.consumed += used;
        // Not a fault: the piece ends in the middle of something, and what was not used has to
        // come back with more bytes behind it.
        if (ec == bhttp::error::need_more)
            return false;
        if (ec) {
            step.fault = fault_of(ec);
            beast_->pending = step.fault;
            return false;
        }
        // False without progress, so the body loop cannot spin on the same input.
        return used > 0;
    };
    if (!parser.is_header_done()) {
        // Without eagerness the parser stops right after the head, leaving the body for later.
        put();
        if (!step.fault && parser.is_header_done())
            read_head();
        return step;
    }
    // Before want_body this consumes nothing, so body bytes stay with the caller. It stops once
    // the message is done, leaving bytes of a following request unconsumed.
    while (wants_body_ && !parser.is_done() && !step.fault && put()) {
    }
    return step;
}

void RequestParser::read_head() {
    const auto& message = beast_->parser.get();
    head_.method = std::string(message.method_string());
    head_.target = std::string(message.target());
    for (const auto& field : message)
        head_.headers.add(std::string(field.name_string()), std::string(field.value()));
    head_.keep_alive = message.keep_alive();
    head_.head_only = message.method() == bhttp::verb::head;
    auto expect = head_.headers.get("Expect");
    head_.expects_continue = expect && lower_trimmed(*expect) == "100-continue";
    if (auto length = beast_->parser.content_length())
        head_.content_length = *length;
    head_.chunked = beast_->parser.chunked();
}

bool RequestParser::head_done() const {
    return beast_->parser.is_header_done();
}

bool RequestParser::done() const {
    return beast_->parser.is_done();
}

// Reads head_, so it means something only after the head is done. "Chunked" alone passes; "gzip,
// chunked" or "chunked, chunked" gives 501, and chunked beside a Content-Length gives 400.
std::optional<RequestFault> RequestParser::framing_fault() const {
    // Two Host fields name two servers: a proxy and this server could each believe a different one.
    if (head_.headers.get_all("Host").size() > 1)
        return RequestFault{400, "a request with more than one Host field"};
    if (!head_.headers.contains("Transfer-Encoding"))
        return std::nullopt;
    auto codings = transfer_codings(head_.headers);
    if (codings.size() != 1 || codings[0] != "chunked") {
        std::string named;
        for (const auto& value : head_.headers.get_all("Transfer-Encoding"))
            named += (named.empty() ? "" : ", ") + value;
        return RequestFault{501, "unsupported transfer coding: " + named};
    }
    if (head_.headers.contains("Content-Length"))
        return RequestFault{400, "a request with both a length and chunked coding"};
    return std::nullopt;
}

// Only the first call counts; a later one with another limit changes nothing.
void RequestParser::want_body(std::uint64_t limit) {
    if (wants_body_)
        return;
    wants_body_ = true;
    // An announced length is refused before any body byte is read: with a limit of 10, a length of
    // 10 passes and 11 makes the next feed return 413. A chunked body announces no length, so
    // Beast's own limit catches it while reading.
    if (head_.content_length && *head_.content_length > limit) {
        beast_->pending = RequestFault{413, "request body too large"};
        return;
    }
    beast_->parser.body_limit(limit);
    beast_->parser.eager(true);
}

// Moves the body out instead of copying it, so a second call does not return the same bytes.
std::string RequestParser::take_body() {
    return std::move(beast_->parser.get().body());
}

}  // namespace http::serving
