#include "framework/media_server.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include <limits>
#include <system_error>
#include <thread>

#include "core/hex.h"
#include "core/http_server.h"
#include "core/log.h"
#include "core/random.h"
#include "framework/schemes/asset_scheme.h"
#include "framework/schemes/http_reply.h"

namespace fw {
namespace {

constexpr std::string_view kMediaTarget = "framework::media";

// A player that pauses stops reading its reply; the connection stays open that long before it is ended.
constexpr std::chrono::minutes kPausedPlayerWait{5};
// Every media element of a page may hold a connection (and a thread) while it loads.
constexpr std::size_t kMediaServerThreads = 64;

}  // namespace

struct MediaServer::State {
    explicit State(PathScope allowed) : scope(std::move(allowed)), secret(hex_encode(core::random_bytes(16))) {}

    PathScope scope;
    const std::string secret;
    std::string host;  // "127.0.0.1:PORT"
    std::string base;
    std::unique_ptr<http::Server> server;
    std::thread serving;

    bool carries_secret(std::string_view path) const {
        // "/<secret>/…", compared in constant time.
        if (path.size() < secret.size() + 2 || path[0] != '/' || path[secret.size() + 1] != '/')
            return false;
        return CRYPTO_memcmp(path.data() + 1, secret.data(), secret.size()) == 0;
    }

    void handle(http::Exchange& exchange) const {
        const auto& request = exchange.request();
        auto named_host = request.headers.get("Host");
        if (!named_host || !http::header_name_equals(*named_host, host)) {
            LOG_WARN(kMediaTarget, "media request for another host refused: {}", named_host.value_or("(none)"));
            (void)exchange.reply(403, {{"Content-Type", "text/plain"}}, "forbidden");
            return;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            (void)exchange.reply(405, {{"Allow", "GET, HEAD"}}, "");
            return;
        }
        std::string path = request.path();
        if (!carries_secret(path)) {
            LOG_WARN(kMediaTarget, "media request without the server's secret refused");
            (void)exchange.reply(403, {{"Content-Type", "text/plain"}}, "forbidden");
            return;
        }
        std::string url = "asset://localhost/" + path.substr(secret.size() + 2);
        auto range = request.headers.get("Range");
        std::optional<std::string_view> range_view;
        if (range)
            range_view = *range;
        auto response = serve_asset_request({.url = url,
                                             .range = range_view,
                                             .from_local_page = true,
                                             .range_cap = std::numeric_limits<uint64_t>::max()},
                                            scope);
        // A user's file is shown, never run as a page.
        response.headers.emplace_back("Content-Security-Policy", "sandbox");
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        send_scheme_response(exchange, response);
    }
};

Result<std::unique_ptr<MediaServer>> MediaServer::start(PathScope scope) {
    auto state = std::make_shared<State>(std::move(scope));
    http::ServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.max_handler_threads = kMediaServerThreads;
    options.io_timeout = kPausedPlayerWait;
    std::weak_ptr<const State> weak = state;
    state->server = TRY(http::Server::open(std::move(options), [weak](http::Exchange& exchange) {
        if (auto locked = weak.lock())
            locked->handle(exchange);
        else
            exchange.close_connection();
    }));
    // The addresses are known before the first request is served.
    state->host = fmt::format("127.0.0.1:{}", state->server->port());
    state->base = fmt::format("http://{}/{}/", state->host, state->secret);
    try {
        state->serving = std::thread([server = state->server.get()] { server->run(); });
    } catch (const std::system_error& error) {
        return std::unexpected(fmt::format("cannot start the media server's thread: {}", error.what()));
    }
    LOG_INFO(kMediaTarget, "media server listening on http://{}", state->host);
    return std::make_unique<MediaServer>(std::move(state));
}

MediaServer::~MediaServer() {
    state_->server->request_stop();
    state_->serving.join();
}

const std::string& MediaServer::base() const {
    return state_->base;
}

std::uint16_t MediaServer::port() const {
    return state_->server->port();
}

}  // namespace fw
