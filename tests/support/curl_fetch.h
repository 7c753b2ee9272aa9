// A bare libcurl request for checking our servers without our own HTTP client in the way: plain or TLS
// (verified against a given CA file), with headers, cookies, a time limit and a cut-off for endless bodies.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string head;  // every header line as received
    std::chrono::milliseconds elapsed{0};
    long http_version = 0;  // CURL_HTTP_VERSION_1_1, ...
};

struct FetchOptions {
    std::string method = "GET";
    std::vector<std::string> headers;
    std::string body;
    bool send_body = false;
    // The CA certificate file that verifies a TLS server; unset: the system's.
    std::optional<std::string> ca_file;
    // The Cookie header's value.
    std::optional<std::string> cookies;
    // Ask for HTTP/2 by ALPN (the server may answer with HTTP/1.1).
    bool offer_h2 = false;
    // Speak HTTP/2 from the start over plain TCP.
    bool h2_prior_knowledge = false;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Give up once the body holds this many bytes (the result then carries CURLE_WRITE_ERROR).
    std::size_t stop_after_bytes = 0;
};

namespace detail {
struct Sink {
    std::string* out;
    std::size_t stop_after;
};
inline size_t append_to(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->out->append(data, size * count);
    if (sink->stop_after && sink->out->size() >= sink->stop_after)
        return 0;
    return size * count;
}
}  // namespace detail

// Performs one request on `easy` (fresh when not given, so reuse of a connection can be checked).
inline Fetched fetch(const std::string& url, const FetchOptions& options = {}, CURL* easy = nullptr) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> own(easy ? nullptr : curl_easy_init(), &curl_easy_cleanup);
    CURL* handle = easy ? easy : own.get();
    Fetched fetched;
    detail::Sink body_sink{&fetched.body, options.stop_after_bytes};
    detail::Sink head_sink{&fetched.head, 0};
    curl_slist* list = nullptr;
    for (const auto& header : options.headers)
        list = curl_slist_append(list, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &detail::append_to);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body_sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &detail::append_to);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &head_sink);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    if (options.ca_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file->c_str());
    if (options.cookies)
        curl_easy_setopt(handle, CURLOPT_COOKIE, options.cookies->c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     options.h2_prior_knowledge ? static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE)
                     : options.offer_h2         ? static_cast<long>(CURL_HTTP_VERSION_2TLS)
                                                : static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (options.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (options.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    if (options.send_body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, options.body.c_str());
    }
    auto start = std::chrono::steady_clock::now();
    fetched.code = curl_easy_perform(handle);
    fetched.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &fetched.http_version);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_COOKIE, nullptr);
    return fetched;
}

}  // namespace test_support
