#include "framework/browser/bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>

#include "core/http_server.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "core/log.h"
#include "core/text.h"
#include "framework/browser/bridge_key.h"
#include "framework/browser/event_hub.h"
#include "framework/browser/invoke_message.h"
#include "framework/browser/page_shim.h"
#include "framework/invoke_body.h"
#include "framework/invoke_parts.h"
#include "framework/plugins/fs.h"
#include "framework/runtime.h"
#include "framework/schemes/app_scheme.h"
#include "framework/schemes/asset_scheme.h"
#include "framework/schemes/http_reply.h"

namespace fw::browser {
namespace {

constexpr std::string_view kTarget = "framework::browser";
constexpr std::chrono::milliseconds kKeepAlive{15000};
// How long stopping waits for the event streams to send their last message.
constexpr std::chrono::milliseconds kLastMessageWait{2000};

// Invokes answered on their own request hold one of the server's threads and one command thread until
// their reply: a few at once, so that the event streams, the pages and the other calls keep threads of
// their own.
constexpr std::size_t kMaxHeldInvokes = 16;
constexpr std::size_t kServerThreads = 64;
// Connections open at once, as many as the phone pilot's: those the key vouched for keep their places, the
// others give way to newcomers. With the pilot's, well within the 1,024 descriptors a process is given.
constexpr std::size_t kMaxConnections = 384;
// Whatever the pages post, the bridge leaves most of the command threads to the rest of the program.
static_assert(EventHubLimits{}.calls_in_all() + kMaxHeldInvokes <= kMaxWorkerThreads * 4 / 5);

// One "name=value" of a query whose values are plain labels; nothing when absent or not plain.
std::optional<std::string> query_label(std::string_view query, std::string_view name) {
    auto value = http::first_named_value(query, '&', name, false);
    if (value && is_plain_label(*value))
        return value;
    return std::nullopt;
}

// The origin ("scheme://host:port") of an address, when it is one a policy can name as it is.
std::optional<std::string> policy_origin(std::string_view address) {
    size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos)
        return std::nullopt;
    std::string_view scheme = address.substr(0, scheme_end);
    std::string_view rest = address.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    bool plain = !authority.empty() && std::all_of(authority.begin(), authority.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    if ((scheme != "http" && scheme != "https") || !plain)
        return std::nullopt;
    return fmt::format("{}://{}", scheme, authority);
}

// What every answer of the bridge carries: no guessing of content types, no framing by other sites, and
// no address of ours (which names the bridge's host) in what its pages ask of other servers. Pictures and
// media come only from the bridge itself, data: and blob: addresses, https: servers and the given origins
// (the relay's): the browser sends the key's cookie to every port of the bridge's host name, so a picture
// pointed at another port of that name would hand the key to whatever listens there.
http::Headers guard_headers(const std::vector<std::string>& media_origins) {
    std::string sources = "'self' data: blob: https:";
    for (const auto& address : media_origins) {
        if (auto origin = policy_origin(address))
            sources += " " + *origin;
        else
            LOG_WARN(kTarget, "browser bridge: pages may not show media of {}, which is no plain origin", address);
    }
    return {{"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "SAMEORIGIN"},
            {"Content-Security-Policy", fmt::format("frame-ancestors 'self'; img-src {0}; media-src {0}", sources)},
            {"Referrer-Policy", "no-referrer"}};
}

// The exchange of one request, with the guard headers added to its reply.
class GuardedExchange final : public http::Exchange {
  public:
    GuardedExchange(http::Exchange& inner, const http::Headers& guard) : inner_(inner), guard_(guard) {}
    const http::ServerRequest& request() const override { return inner_.request(); }
    Result<std::string> read_body() override { return inner_.read_body(); }
    Status reply(int status, const http::Headers& headers, std::string_view body) override {
        return inner_.reply(status, guarded(headers), body);
    }
    Status begin(int status, const http::Headers& headers, std::optional<std::uint64_t> length) override {
        return inner_.begin(status, guarded(headers), length);
    }
    Status begin_stream(int status, const http::Headers& headers) override {
        return inner_.begin_stream(status, guarded(headers));
    }
    Status write(std::string_view piece) override { return inner_.write(piece); }
    Status finish() override { return inner_.finish(); }
    void close_connection() override { inner_.close_connection(); }
    bool stopping() const override { return inner_.stopping(); }
    void trust_connection() override { inner_.trust_connection(); }
    std::unique_ptr<http::HangupWatch> watch_hangup(std::function<void()> on_gone) override {
        return inner_.watch_hangup(std::move(on_gone));
    }

  private:
    http::Headers guarded(http::Headers headers) const {
        for (const auto& field : guard_.fields())
            headers.add(field.name, field.value);
        return headers;
    }

    http::Exchange& inner_;
    const http::Headers& guard_;
};

// A NUL, raw or percent-encoded, would cut a path short where it meets the file system.
bool holds_nul(std::string_view target) {
    if (target.find('\0') != std::string_view::npos)
        return true;
    for (size_t at = target.find('%'); at != std::string_view::npos; at = target.find('%', at + 1)) {
        if (target.substr(at + 1, 2) == "00")
            return true;
    }
    return false;
}

// A call's id as the channel numbers them: a few digits or letters.
bool is_call_id(std::string_view id) {
    return !id.empty() && id.size() <= 32 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); });
}

// The route of an invoke whose argument is the request's body: "invoke/<percent-encoded command>".
constexpr std::string_view kInvokeBodyRoute = "invoke/";

Result<InvokeMessage> invoke_with_body(std::string cmd, std::string body, std::string_view content_type) {
    auto payload = TRY(invoke_payload_from_body(std::move(body), content_type));
    return InvokeMessage{std::move(cmd), std::move(payload)};
}

// The event-stream message that answers a call: a line naming its id and outcome, then the reply's JSON
// text as it is, which the page takes without parsing it on the way. A line break in the text (only ever
// white space in JSON) starts another data line, which the stream joins again with a line feed. Kept in
// pieces, so that a large reply is not copied to be framed.
std::vector<std::string> reply_message(std::string_view call, InvokeReply reply) {
    std::string head = fmt::format("event: reply\ndata: {{\"call\":\"{}\",\"outcome\":\"{}\"}}\ndata: ", call,
                                   reply.ok ? "resolve" : "reject");
    if (reply.json.empty())
        reply.json = "null";
    if (reply.json.find_first_of("\r\n") == std::string::npos)
        return {std::move(head), std::move(reply.json), "\n\n"};
    std::string_view text = reply.json;
    std::string message = std::move(head);
    message.reserve(message.size() + text.size() + 16);
    for (;;) {
        size_t end = text.find_first_of("\r\n");
        message += text.substr(0, end);
        message += '\n';
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
        message += "data: ";
    }
    message += '\n';
    return {std::move(message)};
}

// What the channel worker says of the pages it carries: the windows they show.
struct PresenceBody {
    std::vector<std::string> windows;
};

constexpr auto json_record(json::For<PresenceBody>) {
    return json::record<PresenceBody>("PresenceBody", json::field("windows", &PresenceBody::windows));
}

// The event that tells the pages of a window that it was closed.
constexpr std::string_view kWindowClosedEvent = "tarnis://window-closed";

// What a reply message adds to the reply's own bytes, at most.
constexpr std::size_t kReplyFraming = 128;

// A reply larger than a stream may carry is refused as such, rather than queued or sent.
InvokeReply within_bound(InvokeReply reply, std::size_t bound) {
    if (reply.json.size() <= bound)
        return reply;
    return {false, json::to_compact(Json(fmt::format("a reply of {} bytes is larger than the browser bridge's bound "
                                                     "of {} bytes for one reply",
                                                     reply.json.size(), bound)))};
}

// A file the file plug-in admits is never refused for the size of its reply.
static_assert(EventHubLimits{}.bytes_per_stream >= plugins::kLargestReadReply + kReplyFraming);

// A message goes out in slices, so that the server copies no more than one slice of it at a time.
constexpr std::size_t kStreamSlice = 1u << 20;

bool write_sliced(http::Exchange& exchange, std::string_view message) {
    do {
        if (!exchange.write(message.substr(0, kStreamSlice)))
            return false;
        message.remove_prefix(std::min(message.size(), kStreamSlice));
    } while (!message.empty());
    return true;
}

void refuse(http::Exchange& exchange, int status, std::string_view text) {
    (void)exchange.reply(status, {{"Content-Type", "text/plain; charset=utf-8"}}, text);
}

void refuse_busy(http::Exchange& exchange, std::string_view text) {
    (void)exchange.reply(503, {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "1"}}, text);
}

}  // namespace

struct Bridge::State {
    explicit State(BridgeOptions options_in)
        : options(std::move(options_in)),
          guard(guard_headers(options.media_origins)),
          key(options.host_name ? BridgeKey(*options.host_name) : BridgeKey()),
          hub(std::make_shared<EventHub>(options.event_limits)) {
        if (options.windows)
            presence.emplace(options.presence_grace, options.windows->presence);
    }

    BridgeOptions options;
    const http::Headers guard;
    BridgeKey key;
    // Shared with the calls still running, whose replies go out on a stream after their request ended.
    std::shared_ptr<EventHub> hub;
    std::atomic<std::size_t> held_invokes{0};
    // Event streams being served, so that stopping lets each send its last message first.
    std::mutex streams_mutex;
    std::condition_variable streams_ended;
    std::size_t streams_serving = 0;
    InvokeParts parts{options.parts_limits};
    // Which windows the pages still show; the lock keeps a stream's report from landing after its end.
    std::optional<WindowPresence> presence;
    std::mutex presence_mutex;
    std::unique_ptr<http::Server> server;
    std::uint16_t port = 0;

    std::string host() const { return fmt::format("{}:{}", key.host_name(), port); }
    std::string origin() const { return "http://" + host(); }

    // Only the bridge's own host name is served, and only to our own pages: a Host of another name is a
    // page elsewhere rebinding a domain to this machine (or an address whose cookies every local server
    // shares), an Origin of another site a cross-site request, and a Sec-Fetch-Site other than our own
    // origin's (or a typed address's) a page elsewhere pointing an image, a script or a frame here.
    bool trusted(const http::ServerRequest& request) const {
        auto host = request.headers.get("Host");
        if (!host || !http::header_name_equals(*host, this->host()))
            return false;
        // Of two Origin fields, a check of one could pass while the other is believed elsewhere.
        auto origins = request.headers.get_all("Origin");
        if (origins.size() > 1 || (origins.size() == 1 && !http::header_name_equals(origins[0], this->origin())))
            return false;
        auto site = request.headers.get("Sec-Fetch-Site");
        return !site || *site == "same-origin" || *site == "none";
    }

    void handle(http::Exchange& raw) {
        GuardedExchange exchange(raw, guard);
        const auto& request = exchange.request();
        if (!trusted(request))
            return refuse(exchange, 403, "forbidden");
        if (holds_nul(request.target))
            return refuse(exchange, 400, "invalid path");
        auto check = key.check(request);
        if (check.verdict == BridgeKey::Verdict::Refused)
            return refuse(exchange, 403, "forbidden: this address needs the bridge's key");
        // The key's holder keeps its connections (the pages' event stream and kept ones) however many local
        // clients without it crowd in: any local user's process can open connections from many loopback
        // addresses.
        exchange.trust_connection();
        if (check.verdict == BridgeKey::Verdict::Swap) {
            (void)exchange.reply(
                303, {{"Location", check.location}, {"Set-Cookie", key.set_cookie()}, {"Cache-Control", "no-store"}},
                "");
            return;
        }
        std::string path = request.path();
        if (path.starts_with(kAssetRoute) && (request.method == "GET" || request.method == "HEAD"))
            return serve_asset(exchange, path);
        if (path.starts_with(kBridgePrefix)) {
            std::string_view route = std::string_view(path).substr(kBridgePrefix.size());
            if (route == "invoke" && request.method == "POST")
                return serve_invoke(exchange, std::nullopt);
            if (route.starts_with(kInvokeBodyRoute) && route.size() > kInvokeBodyRoute.size() &&
                request.method == "POST")
                return serve_invoke(exchange, text::percent_decode(route.substr(kInvokeBodyRoute.size())));
            if (route == "events" && request.method == "GET")
                return serve_events(exchange);
            if (route == "presence" && request.method == "POST")
                return serve_presence(exchange);
            if (route == "page-api.js" && request.method == "GET")
                return serve_page_api(exchange);
            if (route == "channel-worker.js" && request.method == "GET")
                return serve_channel_worker(exchange);
            return refuse(exchange, 404, "not found");
        }
        if (request.method != "GET" && request.method != "HEAD") {
            (void)exchange.reply(405, {{"Allow", "GET, HEAD"}}, "");
            return;
        }
        serve_file(exchange, path);
    }

    // One invoke: the page API's JSON message on "invoke", or on "invoke/<cmd>" the command's argument as a
    // body of its own content type (raw bytes, or JSON with its byte members as bytes), read as the real
    // window's ipc scheme reads it.
    void serve_invoke(http::Exchange& exchange, std::optional<std::string> body_cmd) {
        const auto& request = exchange.request();
        auto window = request.headers.get("Tarnis-Window");
        auto webview = request.headers.get("Tarnis-Webview");
        if (!window || !webview || !is_plain_label(*window) || !is_plain_label(*webview)) {
            (void)exchange.reply(400, {{"Content-Type", "text/plain"}}, "missing or invalid window labels");
            return;
        }
        if (!window_open(*window)) {
            return refuse(exchange, 410,
                          fmt::format("the window `{}` of this page was closed: it takes no further calls", *window));
        }
        auto stream = request.headers.get("Tarnis-Reply-Stream");
        auto call = request.headers.get("Tarnis-Call");
        if (stream.has_value() != call.has_value() || (call && !is_call_id(*call)))
            return refuse(exchange, 400, "a call answered on a stream needs its stream and a call id");
        auto body = exchange.read_body();
        if (!body)
            return;  // answered by the server (too large, unreadable) or the connection is gone
        auto message = body_cmd ? invoke_with_body(std::move(*body_cmd), std::move(*body),
                                                   request.headers.get("Content-Type").value_or(""))
                                : read_invoke_message(*body);
        if (!message)
            return refuse(exchange, 400, message.error());
        // A long text comes in parts before the call that takes it; each belongs to the page that sent it (every
        // caller here holds the key, and may invoke what a local page may), which has its own share of the room.
        const std::string owner = *window + "\n" + *webview;
        if (message->part) {
            auto added = parts.add(owner, message->cmd, *message->part);
            (void)exchange.reply(200,
                                 {{"Content-Type", "application/json"},
                                  {"Cache-Control", "no-store"},
                                  {"Tarnis-Outcome", added ? "resolve" : "reject"}},
                                 added ? std::string("null") : json::to_compact(Json(added.error())));
            return;
        }
        if (message->parts) {
            if (auto filled = parts.fill(owner, message->cmd, *message->parts, message->payload); !filled)
                return refuse(exchange, 400, filled.error());
        }
        LOG_TRACE(kTarget, "invoke {} from window `{}` by the browser bridge", message->cmd, *window);
        if (stream) {
            // The reply goes out on the page's event stream; this connection is free again at once.
            auto taken = hub->take_call(*stream);
            switch (taken.slot) {
                case EventHub::CallSlot::Taken:
                    break;
                case EventHub::CallSlot::NoStream:
                    return refuse(exchange, 409, "the event stream that was to carry this call has ended");
                case EventHub::CallSlot::StreamFull:
                    return refuse_busy(exchange, "too many calls already wait for their replies on this event stream");
                case EventHub::CallSlot::HubFull:
                    return refuse_busy(exchange, "too many calls already wait for their replies on the browser bridge");
            }
            auto slot = std::make_shared<EventHub::Call>(std::move(taken));
            std::weak_ptr<EventHub> streams = hub;
            options.invoke(
                *window, *webview, std::move(message->cmd), std::move(message->payload),
                [streams, slot, call = *call](InvokeReply reply) {
                    if (auto alive = streams.lock()) {
                        alive->finish_call(*slot, reply_message(call, within_bound(std::move(reply),
                                                                                   alive->limits().bytes_per_stream)));
                    }
                },
                room_for(streams, slot));
            (void)exchange.reply(202, {{"Cache-Control", "no-store"}}, "");
            return;
        }
        if (held_invokes.fetch_add(1) >= kMaxHeldInvokes) {
            --held_invokes;
            return refuse_busy(exchange, "too many calls already wait for their replies on the browser bridge");
        }
        struct Release {
            std::atomic<std::size_t>& count;
            ~Release() { --count; }
        } release{held_invokes};
        std::promise<InvokeReply> promise;
        auto replied = promise.get_future();
        // Its reply's room is taken from the bytes of all streams, and given back once the reply is sent.
        auto slot = std::make_shared<EventHub::Call>(EventHub::Call{EventHub::CallSlot::Taken});
        options.invoke(
            *window, *webview, std::move(message->cmd), std::move(message->payload),
            [&promise](InvokeReply reply) { promise.set_value(std::move(reply)); }, room_for(hub, slot));
        InvokeReply reply = within_bound(replied.get(), hub->limits().bytes_per_stream);
        (void)exchange.reply(200,
                             {{"Content-Type", "application/json"},
                              {"Cache-Control", "no-store"},
                              {"Tarnis-Outcome", reply.ok ? "resolve" : "reject"}},
                             reply.json);
        hub->give_back_room(*slot);
    }

    // The room a call's command takes for a large reply, with the reply message's framing.
    static ReplyRoom room_for(std::weak_ptr<EventHub> streams, std::shared_ptr<EventHub::Call> slot) {
        return [streams = std::move(streams), slot = std::move(slot)](std::uint64_t bytes) -> Status {
            auto alive = streams.lock();
            if (!alive)
                return std::unexpected(std::string("the browser bridge has stopped"));
            return alive->take_room(
                *slot, std::min<std::uint64_t>(bytes, std::numeric_limits<std::size_t>::max() - kReplyFraming) +
                           kReplyFraming);
        };
    }

    bool window_open(std::string_view label) const {
        return !options.windows || !options.windows->open || options.windows->open(label);
    }

    // Tells the pages of a closed window so, with the windows still open.
    void tell_closed(std::string_view label) {
        Json open = Json::array();
        if (options.windows && options.windows->open_titles) {
            for (auto& title : options.windows->open_titles())
                open.push_back(std::move(title));
        }
        hub->deliver(label, kWindowClosedEvent, json::to_compact(Json{{"open", std::move(open)}}));
    }

    void window_changed(std::string_view label, bool open) {
        if (presence)
            presence->forget(label);
        if (!open)
            tell_closed(label);
    }

    // The channel worker's report of the windows its pages show, for the stream it reads.
    void serve_presence(http::Exchange& exchange) {
        auto stream = exchange.request().headers.get("Tarnis-Reply-Stream");
        auto body = exchange.read_body();
        if (!body)
            return;
        auto parsed = json::parse(*body);
        auto read = parsed ? json::from_value<PresenceBody>(*parsed)
                           : Result<PresenceBody>(std::unexpected(std::move(parsed.error())));
        if (!read)
            return refuse(exchange, 400, "invalid presence body: " + read.error());
        if (!std::all_of(read->windows.begin(), read->windows.end(),
                         [](const auto& label) { return is_plain_label(label); }))
            return refuse(exchange, 400, "invalid presence body: a window label is not plain");
        {
            std::lock_guard lock(presence_mutex);
            if (!stream || !hub->streaming(*stream))
                return refuse(exchange, 409, "no such event stream");
            if (presence)
                presence->show(*stream, read->windows);
        }
        (void)exchange.reply(204, {{"Cache-Control", "no-store"}}, "");
        // A page that came back after its window closed learns so at once.
        for (const auto& label : read->windows) {
            if (!window_open(label))
                tell_closed(label);
        }
    }

    void serve_events(http::Exchange& exchange) {
        {
            std::lock_guard lock(streams_mutex);
            ++streams_serving;
        }
        struct Served {
            State& state;
            ~Served() {
                std::lock_guard lock(state.streams_mutex);
                --state.streams_serving;
                state.streams_ended.notify_all();
            }
        } served{*this};
        std::string query = exchange.request().query();
        auto subscriber = http::first_named_value(query, '&', "scope", false) == std::optional<std::string>("browser")
                              ? hub->subscribe_all()
                              : hub->subscribe(query_label(query, "window").value_or("main"),
                                               query_label(query, "webview").value_or("main"));
        // A page's own stream shows its window; a browser's says what its pages show. Its end, seen at once
        // by the hang-up, starts their grace.
        const std::string stream_id = subscriber->id;
        if (presence && !subscriber->everything) {
            {
                std::lock_guard lock(presence_mutex);
                presence->show(stream_id, {subscriber->window_label});
            }
            if (!window_open(subscriber->window_label))
                tell_closed(subscriber->window_label);
        }
        // Once the stream is gone from the hub, no report for it is taken any more.
        struct Gone {
            State& state;
            std::shared_ptr<EventHub::Subscriber>& subscriber;
            ~Gone() {
                std::lock_guard lock(state.presence_mutex);
                const std::string id = subscriber->id;
                subscriber.reset();
                if (state.presence)
                    state.presence->ended(id);
            }
        } gone{*this, subscriber};
        auto hangup = exchange.watch_hangup([this, stream_id] {
            if (presence)
                presence->ended(stream_id);
        });
        http::Headers headers{{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}};
        if (!exchange.begin_stream(200, headers) || !exchange.write(": open\n\n") ||
            !exchange.write("event: stream\ndata: {\"id\":\"" + subscriber->id + "\"}\n\n"))
            return;
        while (!exchange.stopping()) {
            // Once the stream has ended, the rest of a message begun still comes.
            auto message = hub->next(*subscriber, kKeepAlive);
            if (!message && !hub->open(*subscriber))
                break;
            // A comment line now and then finds a page that went away.
            if (!write_sliced(exchange, message ? std::string_view(*message) : std::string_view(": keep-alive\n\n")))
                return;
        }
        if (exchange.stopping())
            return;  // the server closes the connection, maybe amid a message
        if (auto why = hub->end_reason(*subscriber)) {
            LOG_WARN(kTarget, "browser bridge: {}; the stream is closed", *why);
            // A page still reading learns why its calls fail; then the stream ends and its page opens another.
            (void)exchange.write("event: ended\ndata: " + json::to_compact(Json(*why)) + "\n\n");
            exchange.close_connection();
            return;
        }
        // The bridge stops when the program ends: the page learns that its calls can no longer be answered,
        // rather than that its stream broke and should be opened again.
        if (hub->closed())
            (void)exchange.write("event: closed\ndata: null\n\n");
        (void)exchange.finish();
    }

    void serve_channel_worker(http::Exchange& exchange) {
        (void)exchange.reply(200, {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                             channel_worker_script());
    }

    void serve_page_api(http::Exchange& exchange) {
        std::string query = exchange.request().query();
        std::string window = query_label(query, "window").value_or("main");
        std::string webview = query_label(query, "webview").value_or(window);
        (void)exchange.reply(200, {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                             page_bootstrap_script(window, webview, options.page_scripts));
    }

    // Local files, as the asset scheme serves them to a window's local pages. A page of another site
    // can still point an image or a video at this address; browsers say so in Sec-Fetch-Site, and such
    // requests get nothing.
    void serve_asset(http::Exchange& exchange, const std::string& path) {
        const auto& request = exchange.request();
        auto site = request.headers.get("Sec-Fetch-Site");
        bool own_page = !site || *site == "same-origin" || *site == "none";
        if (!options.asset_scope) {
            (void)exchange.reply(403, {{"Content-Type", "text/plain"}}, "");
            return;
        }
        std::string url = "asset://localhost/" + path.substr(kAssetRoute.size());
        auto range = request.headers.get("Range");
        std::optional<std::string_view> range_view;
        if (range)
            range_view = *range;
        auto response = serve_asset_request({url, range_view, own_page}, *options.asset_scope);
        // A user's file is shown, never run as one of our pages, whatever its type says.
        response.headers.emplace_back("Content-Security-Policy", "sandbox");
        send_scheme_response(exchange, response);
    }

    void serve_file(http::Exchange& exchange, const std::string& path) {
        if (!options.files) {
            (void)exchange.reply(500, {{"Content-Type", "text/plain"}}, "no front-end files");
            return;
        }
        auto response = serve_app_request(std::string(kAppOrigin) + exchange.request().target, origin(), *options.files,
                                          options.csp);
        auto type = response.header("Content-Type");
        if (response.status == 200 && type && type->starts_with("text/html") && is_html_page(response.body)) {
            std::string window = query_label(exchange.request().query(), "window")
                                     .value_or(options.window_for_path ? options.window_for_path(path) : "main");
            if (!is_plain_label(window))
                window = "main";
            response.body = inject_bootstrap(response.body, window, window);
        }
        send_scheme_response(exchange, response);
    }
};

Result<std::unique_ptr<Bridge>> Bridge::start(BridgeOptions options) {
    if (!options.invoke)
        return std::unexpected(std::string("the browser bridge needs an invoker"));
    auto state = std::make_shared<State>(std::move(options));
    http::ServerOptions server_options;
    server_options.address = "127.0.0.1";
    server_options.port = state->options.port;
    server_options.max_connections = kMaxConnections;
    server_options.max_streams = state->options.event_limits.streams;
    server_options.max_handler_threads = kServerThreads;
    std::weak_ptr<State> weak = state;
    state->server = TRY(http::Server::start(std::move(server_options), [weak](http::Exchange& exchange) {
        if (auto locked = weak.lock())
            locked->handle(exchange);
        else
            exchange.close_connection();
    }));
    state->port = state->server->port();
    LOG_INFO(kTarget, "browser bridge listening on {}", state->origin());
    return std::make_unique<Bridge>(std::move(state));
}

Bridge::~Bridge() {
    stop();
}

std::uint16_t Bridge::port() const {
    return state_->port;
}

std::string Bridge::origin() const {
    return state_->origin();
}

std::string Bridge::address() const {
    return fmt::format("{}/?{}={}", state_->origin(), kKeyParameter, state_->key.secret());
}

void Bridge::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
    state_->hub->deliver(label, event, payload_json);
}

void Bridge::window_changed(std::string_view label, bool open) {
    state_->window_changed(label, open);
}

std::function<void(std::string_view, bool)> Bridge::window_listener() const {
    return [weak = std::weak_ptr<State>(state_)](std::string_view label, bool open) {
        if (auto state = weak.lock())
            state->window_changed(label, open);
    };
}

void Bridge::stop() {
    if (!state_->server)
        return;
    // Windows close no more as the pages' streams end with the program.
    if (state_->presence)
        state_->presence->stop();
    state_->hub->close();
    {
        // A page that reads its stream takes the last message at once; one that does not is not waited for long.
        std::unique_lock lock(state_->streams_mutex);
        state_->streams_ended.wait_for(lock, kLastMessageWait, [this] { return state_->streams_serving == 0; });
    }
    state_->server->stop();
    state_->server.reset();
}

}  // namespace fw::browser
