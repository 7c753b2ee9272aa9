// The bridge's key: a secret chosen when the bridge starts, without which no route answers, and a host
// name of the bridge's own. The address the bridge announces carries the key once, in the query parameter
// "tarnis-key"; a page load (GET or HEAD) with the right key is answered with a cookie holding it
// (HttpOnly, SameSite=Strict) and a redirect to the same address without the parameter. From then on every
// request of the page (its scripts, invokes, event stream and local files) carries the cookie. A request
// with neither, or with a wrong one, is refused.
//
// Browsers keep cookies by host name, not by port, so a cookie of 127.0.0.1 would reach every server on
// that address. The bridge is therefore served under a name of its own, "tarnis-<random>.localhost", which
// browsers resolve to the loopback address themselves and which no other server is reached by, and the
// cookie is bound to that exact host. The name is kept with the data it serves (bridge_origin.h); the
// secret is new at every start.
#pragma once

#include <string>
#include <string_view>

#include "core/http_server.h"

namespace fw::browser {

inline constexpr std::string_view kKeyParameter = "tarnis-key";
inline constexpr std::string_view kKeyCookie = "tarnis-bridge";

class BridgeKey {
  public:
    // A fresh secret and host name from the system's random source.
    BridgeKey();
    // A fresh secret for the bridge served under `host_name`.
    explicit BridgeKey(std::string host_name);
    BridgeKey(std::string secret, std::string host_name)
        : secret_(std::move(secret)), host_name_(std::move(host_name)) {}

    const std::string& secret() const { return secret_; }
    // "tarnis-<random>.localhost"
    const std::string& host_name() const { return host_name_; }

    enum class Verdict {
        Allowed,  // the cookie holds the key
        Swap,     // a page load with the key: set the cookie and send it on to `location`
        Refused,
    };
    struct Check {
        Verdict verdict = Verdict::Refused;
        std::string location;  // for Swap: the request's target without the key parameter
    };
    Check check(const http::ServerRequest& request) const;

    // The Set-Cookie value that hands the key to the browser, for the bridge's host alone.
    std::string set_cookie() const;

  private:
    bool matches(std::string_view presented) const;

    std::string secret_;
    std::string host_name_;
};

}  // namespace fw::browser
