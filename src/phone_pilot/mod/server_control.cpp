/*
 * Starts and stops the pilot server and reports on it. A start checks the port, prepares
 * certificate and router, opens the listener and passes them to a detached thread; only after the
 * spawn succeeds are token, port and shutdown handle written to the state. That handle is shared
 * with the thread: a stop signals through it and then clears the state, while a count of live
 * threads lets the process wait for their end. A status rebuilds the URLs from the stored token
 * and port.
 */
#include "phone_pilot/mod/server_control.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/http_server.h"
#include "core/log.h"
#include "core/os_error.h"
#include "phone_pilot/cert/pilot_certificate.h"
#include "phone_pilot/mod/log_target.h"
#include "phone_pilot/mod/pairing_urls.h"
#include "phone_pilot/mod/qr_svg.h"
#include "phone_pilot/server/router.h"

namespace phone_pilot {

namespace {

constexpr std::uint16_t kLowestPilotPort = 1024;

// A failed enumeration is no reason to refuse the pilot: it then offers the loopback URL only.
std::vector<std::string> current_lan_addresses(const PilotControlSettings& settings) {
    auto addresses = settings.adapter_addresses();
    if (!addresses) {
        LOG_WARN(kLogTarget, "network adapters unavailable: {}", addresses.error());
        return {};
    }
    return lan_ipv4_addresses(*addresses);
}

// The pilot threads that have not ended yet.
struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

LiveThreads& live_threads() {
    static LiveThreads* threads = new LiveThreads;  // never destroyed: threads may outlive static destruction
    return *threads;
}

// Counts one thread from its spawn to the end of its body (or to the failed spawn).
class LiveThread {
  public:
    LiveThread() {
        std::lock_guard lock(live_threads().mutex);
        ++live_threads().count;
    }
    ~LiveThread() {
        if (!counted_)
            return;
        auto& threads = live_threads();
        std::lock_guard lock(threads.mutex);
        --threads.count;
        threads.ended.notify_all();
    }
    LiveThread(LiveThread&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
    LiveThread& operator=(LiveThread&&) = delete;

  private:
    // False once moved from, so of the objects the closure leaves behind on its way into the
    // thread just one lowers the count.
    bool counted_ = true;
};

// A stored handle is what counts as running; a start sets it and a stop clears it.
bool is_running(PhonePilotState& state) {
    return state.server_handle.with([](const std::shared_ptr<ServerHandle>& handle) { return handle != nullptr; });
}

}  // namespace

Status spawn_detached_thread(std::move_only_function<void()> body) {
    try {
        // LiveThread is made on the calling thread, so a wait begun right after this call already
        // sees the new thread. If the spawn throws, the closure is destroyed and the count drops
        // again.
        std::thread([body = std::move(body), live = LiveThread()]() mutable { body(); }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(os_error_text(error.code()));
    }
    return {};
}

bool wait_for_pilot_threads(std::chrono::milliseconds limit) {
    auto& threads = live_threads();
    std::unique_lock lock(threads.mutex);
    // The predicate is checked first, so with no thread alive this returns true without waiting.
    return threads.ended.wait_for(lock, limit, [&] { return threads.count == 0; });
}

Result<PhonePilotStartReply> start_phone_pilot_server(const std::shared_ptr<PhonePilotState>& state, std::uint16_t port,
                                                      const std::optional<std::filesystem::path>& pilot_dir,
                                                      const PilotControlSettings& settings) {
    if (is_running(*state))
        return std::unexpected(std::string("Phone Pilot 已在运行"));
    // Only the lower bound needs a test, since the type ends at 65535: 1023 is refused, 1024
    // passes.
    if (port < kLowestPilotPort)
        return std::unexpected(fmt::format("端口需在 1024–65535 之间（当前 {}）", port));
    // The same list goes to the certificate and to the URLs, so both speak of the same addresses.
    auto addresses = current_lan_addresses(settings);
    auto certificate = TRY(load_or_create_pilot_certificate(pilot_dir, addresses, state->clock));
    http::TlsIdentity tls{std::move(certificate.certificate_pem), std::move(certificate.private_key_pem)};
    // Refused here, where the front end sees why, rather than on the server's thread, which can only log.
    TRY(http::check_tls_identity(tls));
    auto router = build_phone_pilot_router(state);
    auto shutdown = std::make_shared<PilotShutdown>();
    auto listener = TRY(listen_for_phones(port, settings.listener));
    auto spawned = settings.spawn_thread([listener = std::move(listener), tls = std::move(tls), shutdown,
                                          router = std::move(router), server = settings.server]() mutable {
        run_phone_pilot_runtime(std::move(listener), std::move(tls), std::move(shutdown), std::move(router), server);
    });
    if (!spawned)
        return std::unexpected(fmt::format("Phone Pilot 线程创建失败：{}", spawned.error()));

    // From here on no error is returned, so the state is changed only by a start whose thread was
    // made.
    auto token = generate_pairing_token();
    auto query = pairing_query(token);
    auto urls = pilot_urls(addresses, port, query);
    auto url = main_pilot_url(urls, port, query);
    set_pairing_token(*state, std::move(token));
    set_pilot_port(*state, port);
    state->server_handle.with([&](std::shared_ptr<ServerHandle>& handle) { handle = shutdown; });
    LOG_INFO(kLogTarget, "phone pilot listening on 0.0.0.0:{}", port);
    // Drawn before url is moved into the reply.
    auto qr_svg = render_pairing_qr_svg(url);
    return PhonePilotStartReply{
        .url = std::move(url), .urls = std::move(urls), .qr_svg = std::move(qr_svg), .port = port};
}

void phone_pilot_stop(PhonePilotState& state) {
    state.server_handle.with([](std::shared_ptr<ServerHandle>& handle) {
        // The thread keeps its own share of the handle, so dropping this one does not cut off its
        // shutdown.
        if (handle)
            handle->request_stop();
        handle.reset();
    });
    // The token must be gone before the null preview below wakes the streams, or they could still
    // find it.
    state.pairing_token.with([](std::optional<std::string>& token) { token.reset(); });
    state.port.with([](std::optional<std::uint16_t>& port) { port.reset(); });
    reset_session(state);
    // Open streams wake up, find the token gone and end.
    state.preview.publish(nullptr);
}

PhonePilotStatus phone_pilot_status(PhonePilotState& state, const PilotControlSettings& settings) {
    if (!is_running(state))
        return {};
    auto token = state.pairing_token.with([](const std::optional<std::string>& slot) { return slot; });
    auto port = state.port.with([](const std::optional<std::uint16_t>& slot) { return slot; });
    // The slots are read one after the other; if either is empty the reply is "not running" rather
    // than a URL lacking a part.
    if (!token || !port)
        return {};
    auto query = pairing_query(*token);
    auto urls = pilot_urls(current_lan_addresses(settings), *port, query);
    auto url = main_pilot_url(urls, *port, query);
    auto qr_svg = render_pairing_qr_svg(url);
    return PhonePilotStatus{
        .running = true, .url = std::move(url), .urls = std::move(urls), .qr_svg = std::move(qr_svg), .port = port};
}

}  // namespace phone_pilot
