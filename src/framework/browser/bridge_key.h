// The bridge's key: a secret chosen when the bridge starts, without which no route answers. The address
// the bridge announces carries it once, in the query parameter "tarnis-key"; a page load (GET or HEAD)
// with the right key is answered with a cookie holding it (HttpOnly, SameSite=Strict, named after the
// port, since cookies do not tell ports apart) and a redirect to the same address without the parameter.
// From then on every request of the page (its scripts, invokes, event stream and local files) carries
// the cookie. A request with neither, or with a wrong one, is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_server.h"

namespace fw::browser {

inline constexpr std::string_view kKeyParameter = "tarnis-key";

class BridgeKey {
  public:
    // A fresh secret from the system's random source.
    BridgeKey();
    explicit BridgeKey(std::string secret) : secret_(std::move(secret)) {}

    const std::string& secret() const { return secret_; }

    enum class Verdict {
        Allowed,  // the cookie holds the key
        Swap,     // a page load with the key: set the cookie and send it on to `location`
        Refused,
    };
    struct Check {
        Verdict verdict = Verdict::Refused;
        std::string location;  // for Swap: the request's target without the key parameter
    };
    Check check(const http::ServerRequest& request, std::uint16_t port) const;

    std::string cookie_name(std::uint16_t port) const;
    // The Set-Cookie value that hands the key to the browser.
    std::string set_cookie(std::uint16_t port) const;

  private:
    bool matches(std::string_view presented) const;

    std::string secret_;
};

}  // namespace fw::browser
