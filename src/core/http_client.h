// The one HTTP client of the program, on libcurl. Only http and https are spoken, redirects included; TLS
// peers are always verified; requests never wait for "100 Continue"; a body is sent with the content type
// its caller names. Time limits, the body size limit and redirects are chosen per call, and the size limit
// is enforced while bytes arrive. A Client is cheap to copy (copies share one connection pool) and may be
// used from any number of threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_headers.h"

namespace http {

using Millis = std::chrono::milliseconds;

// Each limit that is set ends the call with a Timeout error when it runs out; an unset one does not apply.
struct Timeouts {
    std::optional<Millis> connect;  // establishing the connection, TLS handshake included
    std::optional<Millis> total;    // the whole call
    std::optional<Millis> reply;    // from the start until the head of the reply has arrived
    std::optional<Millis> body;     // from the head of the reply until the end of its body (and any redirect)
    std::optional<Millis> idle;     // the longest stretch without a byte received or sent
};

// Receives each piece of a successful (2xx) reply's body as it arrives; returning false stops the call.
// The body of any other reply is collected into Response::body instead, so the caller can word its error.
using BodySink = std::function<bool(std::string_view piece)>;
// Told the status and headers of the reply whose body follows, once its head has arrived (the head of a
// redirect that is being followed is not told); returning false stops the call.
using HeadCallback = std::function<bool(int status, const Headers& headers)>;
// Told the body bytes received so far and the announced total (0 while unknown); returning false stops the call.
using ProgressCallback = std::function<bool(std::uint64_t received, std::uint64_t total)>;

// Where followed redirects may lead.
enum class RedirectScope {
    HttpOrHttps,
    HttpsOnly,
    // https, or http to this machine's own loopback addresses (tests' local peers)
    HttpsOrLoopbackHttp,
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::vector<std::uint8_t> body;
    // Sent as Content-Type when not empty. A body without one is sent without a Content-Type.
    std::string content_type;
    // Unset fields take the client's own limits.
    Timeouts timeouts;
    bool follow_redirects = false;
    int max_redirects = 10;
    // A redirect outside the scope ends the call with a Redirect error naming where it led (without its
    // query, which can carry a token).
    RedirectScope redirect_scope = RedirectScope::HttpOrHttps;
    // Body bytes accepted from the reply (of any status); more ends the call with a TooLarge error.
    std::optional<std::uint64_t> max_body_bytes;
    // For a reply outside 2xx, whose body only serves to word an error: at most this many body bytes are
    // read (the rest is left unread), and a body that breaks off comes back empty instead of failing the
    // call, so the status still reaches the caller. Either way Response::body_cut is set.
    std::optional<std::uint64_t> max_error_body_bytes;
    HeadCallback on_head;
    BodySink on_body;
    ProgressCallback on_progress;
    // Connect straight to the host, ignoring any proxy the environment names (local peers).
    bool direct = false;
    // Setting it from another thread stops the call within a fraction of a second.
    const std::atomic<bool>* cancel = nullptr;

    static Request get(std::string url);
    static Request post(std::string url, std::string_view body, std::string content_type);
    void set_body(std::string_view bytes, std::string type);
};

struct Response {
    int status = 0;
    Headers headers;                 // of the final reply
    std::vector<std::uint8_t> body;  // empty when a successful reply's body went to Request::on_body
    std::string effective_url;       // after redirects
    bool body_cut = false;           // the body of an error reply was not read to its end (max_error_body_bytes)

    bool success() const { return status >= 200 && status < 300; }
    // The body bytes in a string (not checked as UTF-8).
    std::string text() const { return {body.begin(), body.end()}; }
    // The body decoded into UTF-8 by the charset its Content-Type names (UTF-8 when it names none or one
    // the system does not know); bytes that do not decode become U+FFFD.
    std::string decoded_text() const;
};

enum class ErrorKind {
    InvalidRequest,  // not an http or https URL, or a malformed one
    Connect,         // the host could not be resolved or reached
    Tls,             // handshake or certificate verification failed
    Timeout,
    Redirect,  // too many redirects, or a redirect to a scheme other than http or https
    TooLarge,  // the reply body exceeds Request::max_body_bytes
    Aborted,   // cancelled, or stopped by the body sink or the progress callback
    Transfer,  // anything else: empty reply, truncated body, connection reset, protocol error
};

struct Error {
    ErrorKind kind = ErrorKind::Transfer;
    int curl_code = 0;  // the libcurl result code (also set for the limits this wrapper enforces itself)
    std::string message;
    // The status of the reply whose head had fully arrived when the call failed (its body broke off, ran
    // over a limit, timed out or was stopped); 0 when the call failed before any reply head.
    int reply_status = 0;

    // The relay accepted the request and the failure lies in reading its successful reply's body.
    bool after_success_head() const { return reply_status >= 200 && reply_status < 300; }
    // A reply head had arrived: the call failed while its body was read (cut short, stalled, over the size
    // limit), not while reaching the peer.
    bool after_head() const { return reply_status != 0; }
};

template <typename T>
using HttpResult = std::expected<T, Error>;

std::string_view error_kind_name(ErrorKind kind);

struct ClientSettings {
    Timeouts timeouts;
};

class Client {
  public:
    explicit Client(ClientSettings settings = {});
    // Sends the request and waits for the whole reply. Any HTTP status is a successful call.
    HttpResult<Response> send(const Request& request) const;
    const ClientSettings& settings() const { return settings_; }

  private:
    struct Pool;
    ClientSettings settings_;
    std::shared_ptr<Pool> pool_;
};

// The URL without user info, query and fragment: the form that may be logged when a query can carry a token.
std::string redact_url(std::string_view url);

// Whether a URL's host names this machine's loopback: "localhost", 127.0.0.0/8 or ::1 (bracketed or not).
bool is_loopback_host(std::string_view host);

}  // namespace http
