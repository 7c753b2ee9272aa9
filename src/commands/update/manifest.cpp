/*
 * Fetches a release manifest and accepts it only when its detached signature and its brand fit.
 * The address is built from base, brand and channel; the manifest and then its ".sig" neighbour go
 * through the same fetch routine, which differs between them only in the error texts. The first
 * step that fails ends the whole fetch with its text.
 */
#include "commands/update/manifest.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/charset.h"
#include "core/http_client.h"
#include "core/http_status.h"
#include "core/text.h"
#include "relay/brand.h"
#include "relay/built_in_relay.h"
#include "relay/manifest_signature.h"

namespace commands::update {
namespace {

// The texts of one download's three steps.
struct FetchTexts {
    std::string_view request;  // no reply arrived
    std::string_view status;   // a status outside 200-299
    std::string_view read;     // the body could not be read
};

// Each text is formatted at run time with a single argument, so it may hold only one placeholder;
// the compiler does not check this.
constexpr FetchTexts kManifestTexts{"manifest fetch: {}", "manifest fetch returned {}", "manifest read: {}"};
constexpr FetchTexts kSignatureTexts{"manifest signature fetch: {}", "更新清单缺少签名（{}）——拒绝使用该清单",
                                     "manifest signature read: {}"};

http::Client build_updater_http_client(const ManifestFetchSettings& settings) {
    http::ClientSettings client;
    // The limit holds for each request, so with the default of 8 seconds the manifest and its
    // signature may take 16 seconds together.
    client.timeouts.total = settings.request_timeout;
    return http::Client(client);
}

// The body as UTF-8 text: a byte-order mark decides the charset, else the Content-Type's charset, else
// UTF-8; malformed sequences become U+FFFD.
std::string body_text(const http::Response& response) {
    // Stays in force when the header is absent or names no charset.
    std::string charset = "utf-8";
    if (auto content_type = response.headers.get("Content-Type")) {
        if (auto named = text::charset_of_content_type(*content_type))
            charset = *named;
    }
    // The signature is later checked over this decoded text, not over the bytes received, so a
    // change in decoding changes what is verified.
    return text::decode_to_utf8_bom_first(response.text(), charset);
}

Result<std::string> fetch_text(const http::Client& client, const std::string& url, const FetchTexts& texts,
                               http::RedirectScope redirects) {
    auto request = http::Request::get(url);
    request.headers.set("User-Agent", std::string(kUpdaterUserAgent));
    request.follow_redirects = true;
    request.max_redirects = 5;
    request.redirect_scope = redirects;
    request.max_body_bytes = kMaxManifestBytes;
    // The body of a refusal is never shown, so none of it is read.
    request.max_error_body_bytes = 0;
    auto response = client.send(request);
    if (!response) {
        const auto& error = response.error();
        // An oversized body means a reply did arrive, so it is reported as a read failure; other
        // errors use the request text.
        auto text = error.kind == http::ErrorKind::TooLarge ? texts.read : texts.request;
        return std::unexpected(fmt::format(fmt::runtime(text), error.message));
    }
    if (!response->success())
        return std::unexpected(fmt::format(fmt::runtime(texts.status), http::status_text(response->status)));
    return body_text(*response);
}

// A manifest with no brand or a blank one fits every brand. Otherwise the trimmed name must be
// equal, letter case included.
Status check_brand(const UpdateManifest& manifest, std::string_view brand) {
    if (!manifest.brand)
        return {};
    auto named = text::trim(*manifest.brand);
    if (named.empty() || named == brand)
        return {};
    return std::unexpected(fmt::format("更新清单属于「{}」品牌，本机是「{}」——拒绝使用该清单", named, brand));
}

}  // namespace

std::string update_manifest_base_url() {
    if (const char* value = std::getenv("UPDATE_MANIFEST_URL")) {
        std::string_view configured(value);
        // A value that is not valid UTF-8 counts as unset. Trimming serves only the blank test.
        if (text::is_valid_utf8(configured) && !text::trim(configured).empty())
            return std::string(configured);
    }
    return std::string(relay::built_in_relay_url()) + "/updates";
}

std::string manifest_url(std::string_view base_url, std::string_view brand, std::string_view channel) {
    // Brand "b" and channel "stable" give an address ending in "/b/latest-stable.json".
    return fmt::format("{}/{}/latest-{}.json", base_url, brand, channel);
}

Result<UpdateManifest> fetch_release_manifest(std::string_view channel, const ManifestFetchSettings& settings) {
    // Resolved once, so the address and the brand check below use the same brand.
    const std::string brand = relay::resolve_brand_id();
    const std::string url = manifest_url(update_manifest_base_url(), brand, channel);
    auto client = build_updater_http_client(settings);
    auto manifest_text = TRY(fetch_text(client, url, kManifestTexts, settings.redirects));
    auto signature = TRY(fetch_text(client, url + ".sig", kSignatureTexts, settings.redirects));
    TRY(relay::verify_signed_manifest(manifest_text, signature, settings.trusted_keys));
    auto manifest = TRY(map_error(json::from_text<UpdateManifest>(manifest_text), prefix("manifest parse: ")));
    TRY(check_brand(manifest, brand));
    return manifest;
}

}  // namespace commands::update
