// Reads HTTP/1.1 requests from the bytes a connection received, one at a time: first the head, then,
// when the handler asks for it, the body (Content-Length or chunked). The connection hands in whatever it
// has buffered and drops the bytes the parser took. Only this file sees Beast's parser.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_headers.h"

namespace http::serving {

// What a head said, once it is complete.
struct RequestHead {
    std::string method;
    std::string target;
    Headers headers;
    bool keep_alive = true;
    bool head_only = false;  // a HEAD request: the reply carries no body
    bool expects_continue = false;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
};

// Why a request cannot be served, and the status that says so.
struct RequestFault {
    int status;  // 400, 413, 431 or 501
    std::string reason;
};

class RequestParser {
  public:
    explicit RequestParser(std::uint32_t header_limit);
    ~RequestParser();
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    // Takes what it can of `input` and says how many bytes it took. Before the head is complete it takes
    // nothing until the whole head is there; after that only body bytes, and only while the body is wanted.
    struct Step {
        std::size_t consumed = 0;
        std::optional<RequestFault> fault;
    };
    Step feed(std::string_view input);

    bool head_done() const;
    // Whether the whole request, body included, has been read.
    bool done() const;
    // The head; only once head_done(). Checks the framing the server accepts: a transfer coding other than
    // chunked alone is refused (501), as are a length beside chunked coding and a repeated Host (400).
    const RequestHead& head() const { return head_; }
    std::optional<RequestFault> framing_fault() const;

    // From now on the body is read, up to `limit` bytes (413 beyond it).
    void want_body(std::uint64_t limit);
    bool wants_body() const { return wants_body_; }
    // The body read so far (all of it once done()); taken out of the parser.
    std::string take_body();

  private:
    void read_head();

    struct Beast;
    std::unique_ptr<Beast> beast_;
    RequestHead head_;
    bool wants_body_ = false;
};

}  // namespace http::serving
