#include "framework/media_server.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include <limits>
#include <system_error>
#include <thread>
#include <vector>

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
// A port has at most six connections from the web view, each of which may hold a thread while its player
// is paused: a request never waits here for a thread.
constexpr std::size_t kThreadsPerPort = 16;

}  // namespace

struct MediaServer::State {
    explicit State(PathScope allowed) : scope(std::move(allowed)), secret(hex_encode(core::random_bytes(16))) {}

    // One port: its server, the host its requests must name ("127.0.0.1:PORT") and the thread serving it.
    struct Listener {
        std::unique_ptr<http::Server> server;
        std::string host;
        std::thread serving;
    };

    PathScope scope;
    const std::string secret;
    std::vector<Listener> listeners;
    std::vector<std::string> bases;

    void stop() {
        for (auto& listener : listeners) {
            if (listener.server)
                listener.server->request_stop();
        }
        for (auto& listener : listeners) {
            if (listener.serving.joinable())
                listener.serving.join();
        }
    }

    bool carries_secret(std::string_view path) const {
        // "/<secret>/…", compared in constant time.
        if (path.size() < secret.size() + 2 || path[0] != '/' || path[secret.size() + 1] != '/')
            return false;
        return CRYPTO_memcmp(path.data() + 1, secret.data(), secret.size()) == 0;
    }

    void handle(http::Exchange& exchange, const std::string& host) const {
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
    auto media = std::make_unique<MediaServer>(state);  // its destructor stops what started
    std::weak_ptr<const State> weak = state;
    // Filled before any port serves, and left as it is while they do: handlers read it without a lock.
    state->listeners.resize(kPorts);
    for (std::size_t i = 0; i < kPorts; ++i) {
        http::ServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.max_handler_threads = kThreadsPerPort;
        options.io_timeout = kPausedPlayerWait;
        auto& listener = state->listeners[i];
        listener.server = TRY(http::Server::open(std::move(options), [weak, i](http::Exchange& exchange) {
            if (auto locked = weak.lock())
                locked->handle(exchange, locked->listeners[i].host);
            else
                exchange.close_connection();
        }));
        listener.host = fmt::format("127.0.0.1:{}", listener.server->port());
        state->bases.push_back(fmt::format("http://{}/{}/", listener.host, state->secret));
    }
    for (auto& listener : state->listeners) {
        try {
            listener.serving = std::thread([server = listener.server.get()] { server->run(); });
        } catch (const std::system_error& error) {
            return std::unexpected(fmt::format("cannot start the media server's thread: {}", error.what()));
        }
    }
    std::string ports;
    for (const auto& listener : state->listeners)
        ports += (ports.empty() ? "" : ", ") + std::to_string(listener.server->port());
    LOG_INFO(kMediaTarget, "media server listening on http://127.0.0.1, ports {}", ports);
    return media;
}

MediaServer::~MediaServer() {
    state_->stop();
}

const std::vector<std::string>& MediaServer::bases() const {
    return state_->bases;
}

std::vector<std::uint16_t> MediaServer::ports() const {
    std::vector<std::uint16_t> ports;
    for (const auto& listener : state_->listeners)
        ports.push_back(listener.server->port());
    return ports;
}

}  // namespace fw
