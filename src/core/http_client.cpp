#include "core/http_client.h"

#include <arpa/inet.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>

#include "core/charset.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// The longest the transfer loop sleeps, so cancellation and our own deadlines are seen promptly.
constexpr Millis kMaxPollWait{50};
// Idle handles kept per client for connection reuse.
constexpr std::size_t kMaxIdleHandles = 8;
// A streamed body reaches its sink in pieces of up to this size (libcurl's default is 16 KiB): sinks do
// work per piece (a write, a progress event), and a large download would otherwise pay it tens of
// thousands of times.
constexpr long kStreamedPieceBytes = 512 * 1024;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The scheme of a URL as libcurl parses it, lower-case; nothing for a URL it cannot parse.
std::optional<std::string> url_scheme(const std::string& url) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return std::nullopt;
    CurlText owned(scheme, &curl_free);
    return lower_ascii(owned.get());
}

ErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return ErrorKind::Connect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_INITFAILED:
            return ErrorKind::Tls;
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:  // the first URL's scheme is checked before; this is a redirect's
            return ErrorKind::Redirect;
        case CURLE_FILESIZE_EXCEEDED:
            return ErrorKind::TooLarge;
        case CURLE_URL_MALFORMAT:
            return ErrorKind::InvalidRequest;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorKind::Aborted;
        default:
            return ErrorKind::Transfer;
    }
}

Error make_error(ErrorKind kind, CURLcode code, std::string message) {
    return Error{kind, static_cast<int>(code), std::move(message)};
}

std::optional<Millis> pick(const std::optional<Millis>& own, const std::optional<Millis>& fallback) {
    return own ? own : fallback;
}

Timeouts merge(const Timeouts& own, const Timeouts& fallback) {
    return Timeouts{pick(own.connect, fallback.connect), pick(own.total, fallback.total),
                    pick(own.reply, fallback.reply), pick(own.body, fallback.body), pick(own.idle, fallback.idle)};
}

// The address a Location header leads to from `base`, or nothing when the two do not make one.
std::optional<std::string> redirect_target(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return std::nullopt;
    CurlText owned(text, &curl_free);
    return std::string(owned.get());
}

// Why a redirect to `target` is not followed under `scope`, or nothing when it may be.
std::optional<std::string> redirect_refusal(const std::string& target, RedirectScope scope) {
    if (scope == RedirectScope::HttpOrHttps)
        return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    char* host = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return fmt::format("redirect to {} refused: not an address", redact_url(target));
    }
    CurlText owned_scheme(scheme, &curl_free);
    CurlText owned_host(host, &curl_free);
    const std::string lower = lower_ascii(owned_scheme.get());
    if (lower == "https")
        return std::nullopt;
    if (lower == "http" && scope == RedirectScope::HttpsOrLoopbackHttp && is_loopback_host(owned_host.get()))
        return std::nullopt;
    return fmt::format("redirect to {} refused: only https addresses are followed", redact_url(target));
}

// One call's progress as libcurl's callbacks report it, and the reason when we stop it ourselves.
struct Transfer {
    CURL* easy = nullptr;
    const Request& request;
    Timeouts timeouts;
    Clock::time_point started = Clock::now();
    Clock::time_point last_activity = started;
    std::optional<Clock::time_point> head_at;  // when the head of the first final reply arrived
    int status = 0;                            // of the reply now being read
    bool head_done = false;
    bool error_body_cut = false;  // an error reply's body was cut at max_error_body_bytes
    Headers headers;
    std::vector<std::uint8_t> body;
    std::uint64_t body_bytes = 0;
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    std::optional<Error> stop;
    std::exception_ptr exception;
    // The address of a redirect being followed, until the reply from there begins.
    std::optional<std::string> following;

    void halt(ErrorKind kind, CURLcode code, std::string message) {
        if (!stop)
            stop = make_error(kind, code, std::move(message));
    }

    // Our own limits and cancellation; libcurl enforces the connect and total limits itself.
    void check(Clock::time_point now) {
        if (stop)
            return;
        if (request.cancel && request.cancel->load()) {
            return halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "cancelled");
        }
        if (!head_at && timeouts.reply && now - started >= *timeouts.reply) {
            return halt(ErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT,
                        fmt::format("no reply within {} ms", timeouts.reply->count()));
        }
        if (head_at && timeouts.body && now - *head_at >= *timeouts.body) {
            return halt(ErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT,
                        fmt::format("reply body not received within {} ms", timeouts.body->count()));
        }
        if (timeouts.idle && now - last_activity >= *timeouts.idle) {
            return halt(ErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT,
                        fmt::format("no data received for {} ms", timeouts.idle->count()));
        }
    }

    // How long the loop may wait before one of our deadlines falls due.
    Millis wait_budget(Clock::time_point now) const {
        auto budget = std::chrono::duration_cast<Millis>(kMaxPollWait);
        auto until = [&](Clock::time_point deadline) {
            auto left = std::chrono::ceil<Millis>(deadline - now);
            budget = std::clamp(left, Millis{0}, budget);
        };
        if (!head_at && timeouts.reply)
            until(started + *timeouts.reply);
        if (head_at && timeouts.body)
            until(*head_at + *timeouts.body);
        if (timeouts.idle)
            until(last_activity + *timeouts.idle);
        return budget;
    }
};

// Hands the head of the reply whose body follows to the caller; false when the caller stopped the call.
// A redirect about to be followed is checked against the request's scope instead.
bool tell_head(Transfer& transfer) {
    const auto& request = transfer.request;
    const bool redirected = request.follow_redirects && transfer.status >= 300 && transfer.status < 400 &&
                            transfer.headers.contains("Location");
    if (redirected) {
        char* current = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &current);
        const auto location = *transfer.headers.get("Location");
        const auto target = redirect_target(current ? current : request.url, location);
        if (auto refusal = redirect_refusal(target.value_or(location), request.redirect_scope)) {
            transfer.halt(ErrorKind::Redirect, CURLE_UNSUPPORTED_PROTOCOL, std::move(*refusal));
            return false;
        }
        transfer.following = target.value_or(location);
        return true;
    }
    if (!request.on_head)
        return true;
    try {
        if (request.on_head(transfer.status, transfer.headers))
            return true;
        transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "stopped by the head reader");
    } catch (...) {
        transfer.exception = std::current_exception();
        transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "the head reader failed");
    }
    return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    auto now = Clock::now();
    transfer.last_activity = now;
    if (line.starts_with("HTTP/")) {
        // A new reply starts: an interim one, or the next after a redirect.
        auto space = line.find(' ');
        transfer.status = 0;
        if (space != std::string_view::npos) {
            auto digits = line.substr(space + 1, 3);
            std::from_chars(digits.data(), digits.data() + digits.size(), transfer.status);
        }
        transfer.head_done = false;
        transfer.headers = Headers();
        transfer.following.reset();
    } else if (trim_blanks(line).empty()) {
        if (transfer.status >= 200) {
            transfer.head_done = true;
            if (!transfer.head_at)
                transfer.head_at = now;
            if (!tell_head(transfer))
                return 0;  // libcurl stops here
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.add(std::string(trim_blanks(line.substr(0, colon))),
                             std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.last_activity = Clock::now();
    transfer.body_bytes += length;
    const auto& request = transfer.request;
    if (request.max_error_body_bytes && (transfer.status < 200 || transfer.status >= 300)) {
        const std::uint64_t limit = *request.max_error_body_bytes;
        const std::uint64_t room = limit - std::min<std::uint64_t>(transfer.body.size(), limit);
        const auto kept = static_cast<size_t>(std::min<std::uint64_t>(room, length));
        transfer.body.insert(transfer.body.end(), data, data + kept);
        if (kept < length) {
            transfer.error_body_cut = true;
            return 0;  // libcurl stops reading here
        }
        return length;
    }
    if (request.max_body_bytes && transfer.body_bytes > *request.max_body_bytes) {
        transfer.halt(ErrorKind::TooLarge, CURLE_FILESIZE_EXCEEDED,
                      fmt::format("reply body exceeds the limit of {} bytes", *request.max_body_bytes));
        return 0;
    }
    bool streamed = request.on_body && transfer.status >= 200 && transfer.status < 300;
    if (!streamed) {
        transfer.body.insert(transfer.body.end(), data, data + length);
        return length;
    }
    try {
        if (!request.on_body(std::string_view(data, length))) {
            transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "stopped by the body reader");
            return 0;
        }
    } catch (...) {
        transfer.exception = std::current_exception();
        transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "the body reader failed");
        return 0;
    }
    return length;
}

int on_progress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto now = Clock::now();
    if (down_now != transfer.last_down || up_now != transfer.last_up) {
        transfer.last_down = down_now;
        transfer.last_up = up_now;
        transfer.last_activity = now;
    }
    transfer.check(now);
    if (!transfer.stop && transfer.request.on_progress) {
        try {
            if (!transfer.request.on_progress(static_cast<std::uint64_t>(down_now),
                                              static_cast<std::uint64_t>(down_total))) {
                transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "stopped by the progress callback");
            }
        } catch (...) {
            transfer.exception = std::current_exception();
            transfer.halt(ErrorKind::Aborted, CURLE_ABORTED_BY_CALLBACK, "the progress callback failed");
        }
    }
    return transfer.stop ? 1 : 0;
}

HeaderList build_header_list(const Request& request) {
    HeaderList list(nullptr, &curl_slist_free_all);
    auto append = [&](const std::string& line) {
        if (auto* grown = curl_slist_append(list.get(), line.c_str())) {
            (void)list.release();
            list.reset(grown);
        }
    };
    for (const auto& field : request.headers.fields()) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        append(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    if (!request.headers.contains("Content-Type")) {
        // An empty "Content-Type:" keeps libcurl from adding its form type to a body we send.
        append(request.content_type.empty() ? "Content-Type:" : "Content-Type: " + request.content_type);
    }
    if (!request.headers.contains("Expect"))
        append("Expect:");
    return list;
}

// A CR, LF or NUL in a header would let a value (a key, a token) end its line and add lines of its own.
// The message names the header, never its value, which may be a secret.
std::optional<Error> check_header_values(const Request& request) {
    constexpr std::string_view kBreaks("\r\n\0", 3);
    auto unsafe = [&](std::string_view text) { return text.find_first_of(kBreaks) != text.npos; };
    auto text_before_control = [&](std::string_view text) { return text.substr(0, text.find_first_of(kBreaks)); };
    for (const auto& field : request.headers.fields()) {
        if (unsafe(field.name) || unsafe(field.value)) {
            return make_error(ErrorKind::InvalidRequest, CURLE_BAD_FUNCTION_ARGUMENT,
                              fmt::format("invalid header value for \"{}\": it holds CR, LF or NUL",
                                          text_before_control(field.name)));
        }
    }
    if (unsafe(request.content_type)) {
        return make_error(ErrorKind::InvalidRequest, CURLE_BAD_FUNCTION_ARGUMENT,
                          "invalid header value for \"Content-Type\": it holds CR, LF or NUL");
    }
    return std::nullopt;
}

void set_method_and_body(CURL* easy, const Request& request) {
    const std::string& method = request.method;
    const bool has_body = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // No body follows a HEAD reply: its Content-Length is only information for the caller to judge,
        // so one curl cannot read must not fail the call.
        curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        return;
    }
    if (has_body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // A POST keeps libcurl's own handling of 301/302/303; any other word is sent as it is (it would survive
    // those redirects unchanged).
    if (method != (has_body ? "POST" : "GET"))
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

}  // namespace

// Idle easy handles with their multi handles; a reset handle keeps its live connections for the next call.
struct Client::Pool {
    struct Slot {
        EasyHandle easy{nullptr, &curl_easy_cleanup};
        MultiHandle multi{nullptr, &curl_multi_cleanup};
    };

    std::mutex mutex;
    std::vector<std::unique_ptr<Slot>> idle;

    std::unique_ptr<Slot> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto slot = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(slot->easy.get());
                return slot;
            }
        }
        auto slot = std::make_unique<Slot>();
        slot->easy.reset(curl_easy_init());
        slot->multi.reset(curl_multi_init());
        if (!slot->easy || !slot->multi)
            return nullptr;
        return slot;
    }

    void give_back(std::unique_ptr<Slot> slot) {
        std::lock_guard lock(mutex);
        if (idle.size() < kMaxIdleHandles)
            idle.push_back(std::move(slot));
    }
};

Request Request::get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

Request Request::post(std::string url, std::string_view body, std::string content_type) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.set_body(body, std::move(content_type));
    return request;
}

void Request::set_body(std::string_view bytes, std::string type) {
    body.assign(bytes.begin(), bytes.end());
    content_type = std::move(type);
}

std::string Response::decoded_text() const {
    std::string charset = "utf-8";
    if (auto content_type = headers.get("Content-Type")) {
        if (auto named = text::charset_of_content_type(*content_type))
            charset = *named;
    }
    return text::decode_to_utf8(text(), charset);
}

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidRequest:
            return "invalid request";
        case ErrorKind::Connect:
            return "connect";
        case ErrorKind::Tls:
            return "tls";
        case ErrorKind::Timeout:
            return "timeout";
        case ErrorKind::Redirect:
            return "redirect";
        case ErrorKind::TooLarge:
            return "too large";
        case ErrorKind::Aborted:
            return "aborted";
        case ErrorKind::Transfer:
            return "transfer";
    }
    return "transfer";
}

Client::Client(ClientSettings settings) : settings_(std::move(settings)), pool_(std::make_shared<Pool>()) {
    global_init_once();
}

HttpResult<Response> Client::send(const Request& request) const {
    auto scheme = url_scheme(request.url);
    if (!scheme) {
        return std::unexpected(make_error(ErrorKind::InvalidRequest, CURLE_URL_MALFORMAT, "malformed URL"));
    }
    if (*scheme != "http" && *scheme != "https") {
        return std::unexpected(make_error(ErrorKind::InvalidRequest, CURLE_UNSUPPORTED_PROTOCOL,
                                          fmt::format("unsupported URL scheme \"{}\"", *scheme)));
    }
    if (auto refused = check_header_values(request))
        return std::unexpected(std::move(*refused));
    auto slot = pool_->take();
    if (!slot)
        return std::unexpected(make_error(ErrorKind::Transfer, CURLE_FAILED_INIT, "cannot create a handle"));
    CURL* easy = slot->easy.get();

    Transfer transfer{.easy = easy, .request = request, .timeouts = merge(request.timeouts, settings_.timeouts)};
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers = build_header_list(request);

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    // An empty proxy turns every proxy off; NULL goes back to the environment's (the handle is reused).
    curl_easy_setopt(easy, CURLOPT_PROXY, request.direct ? "" : nullptr);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (request.on_body)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamedPieceBytes);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    if (transfer.timeouts.connect)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, transfer.timeouts.connect->count());
    if (transfer.timeouts.total)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transfer.timeouts.total->count());
    if (request.max_body_bytes) {
        // Refuses a declared length over the limit before any of the body is read.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body_bytes));
    }
    set_method_and_body(easy, request);

    CURLM* multi = slot->multi.get();
    curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    while (true) {
        int running = 0;
        CURLMcode multi_code = curl_multi_perform(multi, &running);
        if (multi_code != CURLM_OK) {
            transfer.halt(ErrorKind::Transfer, CURLE_FAILED_INIT, curl_multi_strerror(multi_code));
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            }
            break;
        }
        auto now = Clock::now();
        transfer.check(now);
        if (transfer.stop)
            break;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(transfer.wait_budget(now).count()), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    // The handle goes back to the pool whatever the outcome; libcurl closed any connection it could not finish.
    struct GiveBack {
        Pool& pool;
        std::unique_ptr<Pool::Slot>& slot;
        ~GiveBack() { pool.give_back(std::move(slot)); }
    } give_back{*pool_, slot};

    if (transfer.exception)
        std::rethrow_exception(transfer.exception);
    const bool error_reply = transfer.head_done && (transfer.status < 200 || transfer.status >= 300);
    // A redirect that could not be followed is a failed call, not a standing reply.
    if (request.max_error_body_bytes && error_reply && !transfer.stop && result && *result != CURLE_OK &&
        kind_of(*result) != ErrorKind::Redirect && !transfer.following) {
        // Cut at the limit, or broken off: the reply still stands; a body that broke off counts as unread.
        if (!transfer.error_body_cut)
            transfer.body.clear();
        transfer.error_body_cut = true;
        result = CURLE_OK;
    }
    auto failure = [&](Error error) {
        if (transfer.head_done)
            error.reply_status = transfer.status;
        return std::unexpected(std::move(error));
    };
    if (transfer.stop)
        return failure(*transfer.stop);
    if (!result)
        return failure(make_error(ErrorKind::Transfer, CURLE_FAILED_INIT, "transfer did not finish"));
    if (*result != CURLE_OK) {
        std::string message = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(*result));
        // Failing to reach where a redirect led is named as such, not as the redirect's own reply.
        if (transfer.following)
            message = fmt::format("redirect to {}: {}", redact_url(*transfer.following), message);
        return failure(make_error(kind_of(*result), *result, std::move(message)));
    }

    Response response;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        response.effective_url = effective;
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    response.body_cut = transfer.error_body_cut;
    return response;
}

std::string redact_url(std::string_view url) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    std::string text(url);
    if (handle && curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
        curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
        char* clean = nullptr;
        if (curl_url_get(handle.get(), CURLUPART_URL, &clean, 0) == CURLUE_OK) {
            CurlText owned(clean, &curl_free);
            return owned.get();
        }
    }
    // Not a URL libcurl understands: keep only what comes before a query or fragment.
    return text.substr(0, text.find_first_of("?#"));
}

bool is_loopback_host(std::string_view host_text) {
    std::string host = lower_ascii(std::string(host_text));
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace http
