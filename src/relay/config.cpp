/*
 * Checks, holds and hands out the relay's base address. new_relay_config creates a configuration
 * only after check_relay_base_url has parsed the address with libcurl and accepted its scheme and
 * host; the address is then kept as it was given, not in a normalized form. get_relay_server_url
 * reads it back from the application's state and fails when no configuration is registered there.
 */
#include "relay/config.h"

#include <curl/curl.h>

#include "core/http_client.h"
#include "core/log.h"

namespace relay {
namespace {

constexpr std::string_view kConfigLogTarget = "app_lib::relay::config";

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Owns a string handed out by curl_url_get, which has to be released with curl_free. The null
// default covers a part that was never filled in. It must not be copied, or both copies would free
// the same string.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

}  // namespace

Status check_relay_base_url(std::string_view url) {
    Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed)
        return std::unexpected(std::string("out of memory"));
    std::string text(url);
    // With flags of 0 libcurl does not guess a scheme, so a bare "localhost" is refused here.
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid relay server URL {}: {}", text, curl_url_strerror(rc)));
    }
    CurlText scheme, host;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid relay server URL {}: no scheme or host", text));
    }
    std::string_view scheme_name = scheme.text;
    if (scheme_name == "https" || (scheme_name == "http" && http::is_loopback_host(host.text)))
        return {};
    return std::unexpected(
        fmt::format("relay server URL must use https (plain http only for a loopback host): {}", text));
}

Result<std::shared_ptr<RelayConfig>> new_relay_config(const RelaySettings& settings) {
    TRY(check_relay_base_url(settings.server_url));
    auto config = std::make_shared<RelayConfig>(RelayConfig{settings.server_url});
    // The comparison decides only the wording of the log line; an override equal to the built-in
    // address is logged as built-in.
    if (config->server_url == built_in_relay_url()) {
        LOG_INFO(kConfigLogTarget, "relay server URL (built-in): {}", config->server_url);
    } else {
        LOG_INFO(kConfigLogTarget, "relay server URL (override): {}", config->server_url);
    }
    return config;
}

Result<std::string> get_relay_server_url(const fw::AppHandle& app) {
    auto config = app.try_state<RelayConfig>();
    if (!config)
        return std::unexpected(std::string("relay config not initialized"));
    return config->server_url;
}

}  // namespace relay
