#include "framework/browser/bridge_key.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/random.h"
#include "framework/browser/bridge_origin.h"

namespace fw::browser {
namespace {

// The target with every "tarnis-key=..." piece of its query taken out (and the "?" when nothing is left).
std::string without_key(std::string_view target) {
    size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::string(target);
    std::string kept;
    std::string_view query = target.substr(mark + 1);
    while (true) {
        size_t end = query.find('&');
        std::string_view piece = query.substr(0, end);
        bool is_key = piece.starts_with(kKeyParameter) &&
                      (piece.size() == kKeyParameter.size() || piece[kKeyParameter.size()] == '=');
        if (!is_key && !piece.empty()) {
            kept += kept.empty() ? "" : "&";
            kept += piece;
        }
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    std::string path(target.substr(0, mark));
    return kept.empty() ? path : path + "?" + kept;
}

}  // namespace

BridgeKey::BridgeKey() : BridgeKey(fresh_host_name()) {}

BridgeKey::BridgeKey(std::string host_name)
    : secret_(base64url_encode(core::random_bytes(32))), host_name_(std::move(host_name)) {}

std::string BridgeKey::set_cookie() const {
    // Without a Domain attribute the cookie stays with this exact host name.
    return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kKeyCookie, secret_);
}

bool BridgeKey::matches(std::string_view presented) const {
    return presented.size() == secret_.size() && CRYPTO_memcmp(presented.data(), secret_.data(), secret_.size()) == 0;
}

BridgeKey::Check BridgeKey::check(const http::ServerRequest& request) const {
    if (auto presented = http::first_named_value(request.query(), '&', kKeyParameter, false)) {
        // The key travels in an address only to be swapped at a page load; anything else is refused.
        if (!matches(*presented) || (request.method != "GET" && request.method != "HEAD"))
            return {};
        return {Verdict::Swap, without_key(request.target)};
    }
    for (const auto& cookies : request.headers.get_all("Cookie")) {
        auto presented = http::first_named_value(cookies, ';', kKeyCookie, true);
        if (presented && matches(*presented))
            return {Verdict::Allowed, {}};
    }
    return {};
}

}  // namespace fw::browser
