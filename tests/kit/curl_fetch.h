// A bare libcurl request for checking the loopback server without our own HTTP client in the way.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kit_test {

// Sends one blocking request through libcurl's easy interface and gathers what comes back. fetch
// turns the FetchOptions into handle options, append_to collects body and header bytes into the
// result while curl_easy_perform runs, and the status is read once that returns. A failed transfer
// shows in the CURLcode and is not thrown, so check the code before relying on the rest.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string head;  // every header line as received
    std::chrono::milliseconds elapsed{0};
};

struct FetchOptions {
    std::string method = "GET";
    std::vector<std::string> headers;
    std::string body;
    // Kept apart from body so that an empty body can be sent too; while this is false, body is
    // ignored.
    bool send_body = false;
};

// libcurl hands over pieces that are not NUL-terminated, and treats a return value other than the
// piece's size as an error that aborts the transfer.
inline size_t append_to(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Performs one request on `easy` (fresh when not given, so reuse of a connection can be checked).
inline Fetched fetch(const std::string& url, const FetchOptions& options = {}, CURL* easy = nullptr) {
    // Holds nothing when the caller passed a handle, so that handle is not cleaned up here.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> own(easy ? nullptr : curl_easy_init(), &curl_easy_cleanup);
    CURL* handle = easy ? easy : own.get();
    Fetched fetched;
    curl_slist* list = nullptr;
    for (const auto& header : options.headers)
        list = curl_slist_append(list, header.c_str());
    // libcurl keeps a pointer to this list without copying it, so the list must live until the
    // request is done.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_to);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &append_to);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &fetched.head);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    // NOBODY tells libcurl not to expect a body; changing just the method name to HEAD would leave
    // it waiting for one.
    if (options.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (options.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    if (options.send_body) {
        // The explicit size lets a body contain NUL bytes, which would otherwise end it early.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, options.body.c_str());
    }
    auto start = std::chrono::steady_clock::now();
    fetched.code = curl_easy_perform(handle);
    fetched.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &fetched.status);
    // The list is freed on return, so a caller's handle must not keep pointing at it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    return fetched;
}

}  // namespace kit_test
