/*
 * Answers HTTP requests from scripts. The constructor starts the server with a callback into
 * handle(), which reads the body, records the request and picks a queued reply, the route's
 * standing script or the fallback, in that order; scripted replies then go through send(). One
 * mutex guards the routes, the fallback and the recorded requests, but handlers and sending run
 * outside it, so a slow reply does not block other requests or the test's queries. Delays and
 * gates poll for the server stopping, so a held reply gives up soon after stop() begins.
 */
#include "support/loopback_server.h"

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

namespace test_support {

using namespace std::chrono_literals;

namespace {

// How often waiting replies look whether the server is stopping.
constexpr auto kStopCheck = 10ms;

}  // namespace

struct Gate::State {
    mutable std::mutex mutex;
    mutable std::condition_variable opened;
    bool open = false;
};

Gate::Gate() : state_(std::make_shared<State>()) {}

void Gate::open() {
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
    }
    // Wakes all waiters, since one gate may hold several replies; the lock is released first so
    // they can take it straight away.
    state_->opened.notify_all();
}

bool Gate::is_open() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

// The gate's state is looked at before `give_up`, so an open gate returns true even while the
// server is stopping. `give_up` runs with the gate's mutex held and must not call open() or
// is_open() on the same gate. Without a `give_up` the wait has no limit.
bool Gate::wait(const std::function<bool()>& give_up) const {
    std::unique_lock lock(state_->mutex);
    while (!state_->open) {
        if (give_up && give_up())
            return false;
        // Stopping the server does not notify this condition variable, so the timeout is what lets
        // the loop ask `give_up` again.
        state_->opened.wait_for(lock, kStopCheck);
    }
    return true;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.headers.add("Content-Type", std::move(content_type));
    reply.body.push_back({std::move(body)});
    return reply;
}

Reply Reply::json(int status, const nlohmann::json& body) {
    return text(status, body.dump(), "application/json");
}

Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

Reply Reply::chunked(int status, std::vector<std::string> pieces, std::chrono::milliseconds pause) {
    Reply reply = paced(status, std::move(pieces), pause);
    reply.framing = Framing::Chunked;
    return reply;
}

Reply Reply::paced(int status, std::vector<std::string> pieces, std::chrono::milliseconds pause) {
    Reply reply;
    reply.status = status;
    for (auto& bytes : pieces) {
        // The emptiness test runs before the piece is appended, so just the first piece gets no
        // pause: three pieces with a pause of 50ms spend 100ms waiting.
        reply.body.push_back({std::move(bytes), reply.body.empty() ? 0ms : pause});
    }
    return reply;
}

Reply Reply::truncated(int status, std::string sent, std::uint64_t declared_length) {
    Reply reply;
    reply.status = status;
    reply.body.push_back({std::move(sent)});
    // Setting this keeps send() off its single-call path: "abc" with a declared length of 10
    // announces ten bytes and writes three.
    reply.declared_length = declared_length;
    return reply;
}

Reply Reply::hang_up() {
    Reply reply;
    reply.close_without_reply = true;
    return reply;
}

Reply Reply::redirect(int status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers.add("Location", std::move(location));
    return reply;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.add(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::held(Gate gate) {
    hold = std::move(gate);
    return *this;
}

std::string Reply::body_text() const {
    std::string text;
    for (const auto& piece : body)
        text += piece.bytes;
    return text;
}

// For the query "a=1&b&c=x=y", "a" gives "1", "b" gives an empty string, "c" gives "x=y" because
// only the first '=' splits, and "d" gives nothing.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

nlohmann::json RecordedRequest::json() const {
    return nlohmann::json::parse(body, nullptr, false);
}

LoopbackServer::LoopbackServer() : LoopbackServer(http::ServerOptions{}) {}

LoopbackServer::LoopbackServer(http::ServerOptions options) {
    options.address = "127.0.0.1";
    // Requests may reach handle() before server_ is assigned; that works because handle() uses
    // only members initialized before the constructor body.
    auto started = http::Server::start(std::move(options), [this](http::Exchange& exchange) { handle(exchange); });
    if (!started)
        throw std::runtime_error("loopback server: " + started.error());
    server_ = std::move(*started);
}

// Stops while the routes, the mutex and the recorded requests still exist, as running handlers use
// them.
LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::stop() {
    if (server_)
        server_->stop();
}

std::uint16_t LoopbackServer::port() const {
    return server_->port();
}

std::string LoopbackServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port());
}

std::string LoopbackServer::url(std::string_view path_and_query) const {
    return base_url() + std::string(path_and_query);
}

void LoopbackServer::on(std::string method, std::string path, Reply reply) {
    // Each request gets a copy of the reply, but copies share their gates, so opening one releases
    // later requests as well.
    on(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackServer::on(std::string method, std::string path, ReplyHandler handler) {
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(path)}];
    route.handler = std::move(handler);
    // A route has one standing script, so setting one kind clears the other. The queue is
    // untouched: replies enqueued earlier still go out first.
    route.raw = nullptr;
}

void LoopbackServer::on_raw(std::string method, std::string path, RawHandler handler) {
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(path)}];
    route.raw = std::move(handler);
    route.handler = nullptr;
}

void LoopbackServer::enqueue(std::string method, std::string path, Reply reply) {
    std::lock_guard lock(mutex_);
    // Creates the route if needed. Without a standing script, its requests go to the fallback once
    // the queue is used up.
    routes_[{std::move(method), std::move(path)}].queue.push_back(std::move(reply));
}

void LoopbackServer::set_fallback(ReplyHandler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests_to(std::string_view method, std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : requests_) {
        if (request.method == method && request.path == path)
            matching.push_back(request);
    }
    return matching;
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackServer::handle(http::Exchange& exchange) {
    const auto& head = exchange.request();
    RecordedRequest recorded{head.method, head.target, head.path(), head.query(), head.headers, {}};
    auto body = exchange.read_body();
    if (body)
        recorded.body = std::move(*body);

    std::optional<Reply> reply;
    ReplyHandler handler;
    RawHandler raw;
    {
        std::lock_guard lock(mutex_);
        // Recording and choosing the reply share one lock, so queued replies are handed out in the
        // order requests are recorded. A request whose body could not be read is recorded too,
        // with an empty body, and takes its queued reply with it.
        requests_.push_back(recorded);
        if (auto route = routes_.find({recorded.method, recorded.path}); route != routes_.end()) {
            if (!route->second.queue.empty()) {
                reply = std::move(route->second.queue.front());
                route->second.queue.pop_front();
            } else {
                // Copied so that they can run after the lock is released, even if the test
                // replaces the script meanwhile.
                handler = route->second.handler;
                raw = route->second.raw;
            }
        }
        if (!reply && !handler && !raw)
            handler = fallback_;
    }
    // Comes before the reply is sent, so a test can wait for a request whose reply is held and
    // only then open its gate.
    arrived_.notify_all();
    if (!body)
        return;  // refused as too large, or the connection broke: answered already

    if (raw)
        return raw(recorded, exchange);
    if (!reply)
        reply = handler ? handler(recorded) : Reply::empty(404);
    send(exchange, *reply);
}

// A pause of 25ms sleeps about 10, 10 and 5ms, looking for a stop before each step and once more
// at the end.
bool LoopbackServer::pause(http::Exchange& exchange, std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (exchange.stopping())
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStopCheck, until - std::chrono::steady_clock::now()));
    }
    return !exchange.stopping();
}

void LoopbackServer::send(http::Exchange& exchange, const Reply& reply) {
    auto stopping = [&] { return exchange.stopping(); };
    if (reply.delay > 0ms && !pause(exchange, reply.delay))
        return exchange.close_connection();
    if (reply.hold && !reply.hold->wait(stopping))
        return exchange.close_connection();
    // Checked after the delay and the gate, so a hang-up can be timed by them too.
    if (reply.close_without_reply)
        return exchange.close_connection();

    // A reply of at most one piece, without pause, gate, chunking or a declared length, goes out
    // in one call. Anything else needs begin(), write() and finish() to control its timing or
    // framing.
    const bool plain = reply.framing == Reply::Framing::Length && !reply.declared_length && reply.body.size() <= 1 &&
                       (reply.body.empty() || (reply.body[0].pause == 0ms && !reply.body[0].gate));
    if (plain) {
        (void)exchange.reply(reply.status, reply.headers, reply.body_text());
        return;
    }
    // Stays unset for chunked framing. Otherwise the pieces are summed, so "ab" and "cde" declare
    // 5, unless the script declares its own length.
    std::optional<std::uint64_t> length;
    if (reply.framing == Reply::Framing::Length)
        length = reply.declared_length.value_or(reply.body_text().size());
    if (!exchange.begin(reply.status, reply.headers, length))
        return;
    for (const auto& piece : reply.body) {
        // The status and headers are already out here, so when a stop interrupts the body, closing
        // the connection is the way left to end the reply.
        if (piece.pause > 0ms && !pause(exchange, piece.pause))
            return exchange.close_connection();
        if (piece.gate && !piece.gate->wait(stopping))
            return exchange.close_connection();
        if (!exchange.write(piece.bytes))
            return;
    }
    (void)exchange.finish();
}

}  // namespace test_support
