// Start, stop and status of the pilot server on real sockets, the pairing URLs and token, the QR code
// read back by a real scanner, and the commands and exit hook in the real start-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "core/http_server.h"
#include "phone_pilot/cert/pilot_certificate.h"
#include "phone_pilot/mod/commands.h"
#include "phone_pilot/mod/pairing_urls.h"
#include "phone_pilot/mod/qr_svg.h"
#include "phone_pilot/mod/server_control.h"
#include "phone_pilot/server/routes.h"
#include "platform/process.h"
#include "support/curl_fetch.h"
#include "support/headless_app.h"
#include "support/running_pilot.h"
#include "support/temp_dir.h"

using namespace phone_pilot;
using namespace std::chrono_literals;
using platform::AdapterAddress;
using platform::AddressFamily;

namespace {

// Builds the IPv4 entries of the made-up adapter lists; an IPv6 entry is spelled out where a test
// needs one.
AdapterAddress v4(std::string adapter, std::string address) {
    return {std::move(adapter), AddressFamily::Ipv4, std::move(address)};
}

// The port held as another program would hold it: listening on every address.
UniqueFd hold_port(std::uint16_t port) {
    // The port stays taken for as long as the returned descriptor lives, so a caller that wants it
    // held must keep the descriptor. With port 0 the kernel picks the number, which local_port
    // then reads back.
    return test_support::listen_on(INADDR_ANY, port);
}

// A port nobody listens on right now.
std::uint16_t free_port() {
    // The temporary descriptor lives to the end of this statement: local_port reads the number
    // first, then the socket closes and the port is open to the server under test.
    return test_support::local_port(hold_port(0).get());
}

// The state, a pilot folder and adapters the test chooses.
struct ControlledPilot {
    test_support::TempDir dir;
    std::shared_ptr<PhonePilotState> state = new_phone_pilot_state();
    // Read again whenever settings.adapter_addresses is called, so a test may change the list
    // before a start or while the pilot runs.
    std::vector<AdapterAddress> adapters = {v4("lo", "127.0.0.1")};
    PilotControlSettings settings;

    // The server threads, joined at the end so that none outlives the test.
    std::vector<std::thread> threads;

    ControlledPilot() {
        settings.adapter_addresses = [this]() -> Result<std::vector<AdapterAddress>> { return adapters; };
        // Keeps the thread in the list instead of detaching it. The empty Status means success; a
        // test that wants the start to fail here swaps in a function that returns an error.
        settings.spawn_thread = [this](std::move_only_function<void()> body) -> Status {
            threads.emplace_back(std::move(body));
            return {};
        };
    }
    // The stop has to come before the joins, because join would wait on a server that is still
    // serving. It also works when no start succeeded or the test has stopped the pilot itself. A
    // test may start several servers in turn, hence the loop; a std::thread destroyed while
    // joinable would end the process.
    ~ControlledPilot() {
        phone_pilot_stop(*state);
        for (auto& thread : threads)
            thread.join();
    }

    // Takes the settings as they stand at the call, so a test replaces the thread function, the
    // adapter reader or the number of attempts beforehand.
    Result<PhonePilotStartReply> start(std::uint16_t port) {
        return start_phone_pilot_server(state, port, dir.path(), settings);
    }
    // Hands out a copy, so a test can keep a token and compare it after a second start or a stop.
    // It is empty after a refused first start and after a stop.
    std::optional<std::string> token() {
        return state->pairing_token.with([](const std::optional<std::string>& t) { return t; });
    }
    bool running() { return phone_pilot_status(*state, settings).running; }

    test_support::Fetched get(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout = 10s) {
        test_support::FetchOptions options;
        options.ca_file = (dir / std::string(kCertFileName)).string();
        options.timeout = timeout;
        return test_support::fetch("https://127.0.0.1:" + std::to_string(port) + target, options);
    }
};

bool tool_missing(const char* name) {
    // "command -v" is built into the shell, hence the call through sh. It exits with a non-zero
    // code for an unknown name, and a shell that cannot be run counts as a missing tool too. The
    // name goes into the shell text as it is, so it must be one plain word.
    auto found = platform::run_process({.program = "sh", .args = {"-c", std::string("command -v ") + name}});
    return !found || found->exit_code != 0;
}

}  // namespace

TEST(PairingUrls, LanAddressesKeepOrderAndDropLoopbackAndLinkLocal) {
    const std::vector<AdapterAddress> adapters = {
        v4("lo", "127.0.0.1"),         v4("eth0", "10.0.0.5"),      {"eth0", AddressFamily::Ipv6, "fe80::1"},
        v4("wlan0", "169.254.3.4"),    v4("wlan0", "192.168.1.20"), v4("docker0", "10.0.0.5"),
        v4("tun0", "127.255.255.254"), v4("eth1", "169.253.0.1"),   v4("eth2", "8.8.8.8"),
    };
    EXPECT_EQ(lan_ipv4_addresses(adapters),
              (std::vector<std::string>{"10.0.0.5", "192.168.1.20", "10.0.0.5", "169.253.0.1", "8.8.8.8"}));

    auto urls = pilot_urls({"10.0.0.5", "192.168.1.20"}, 1421, pairing_query("T"));
    EXPECT_EQ(urls, (std::vector<std::string>{"https://10.0.0.5:1421/?token=T", "https://192.168.1.20:1421/?token=T"}));
    // The main URL is the first of the list; without a list it falls back to loopback with the
    // port and query given, here 2000.
    EXPECT_EQ(main_pilot_url(urls, 1421, "?token=T"), urls[0]);
    EXPECT_EQ(main_pilot_url({}, 2000, "?token=T"), "https://127.0.0.1:2000/?token=T");
}

TEST(PairingUrls, TokenIs32UrlSafeCharactersAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto token = generate_pairing_token();
        // These characters need no escaping in a query, so the token can be put into a URL as it
        // is.
        EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{32}"))) << token;
        seen.insert(token);
    }
    // The set drops repeats, so 20 entries mean that all 20 tokens differ.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(PairingQr, SvgShapeAndTooLongText) {
    // The text has 65 bytes: 33 up to "token=" and 32 of token. At level M, version 4 holds 62
    // bytes and version 5 holds 84, so version 5 is the smallest that fits. A longer or shorter
    // sample could change the sizes expected below.
    auto svg = render_pairing_qr_svg("https://192.168.1.20:1421/?token=AbCdEfGhIjKlMnOpQrStUvWxYz012-_9");
    // Version 5 at level M: 37 modules plus the quiet zone, 45 in all; 4 px each makes 180 px.
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg;
    EXPECT_NE(svg.find(R"(width="180" height="180" viewBox="0 0 180 180")"), std::string::npos) << svg;
    EXPECT_NE(svg.find(R"(shape-rendering="crispEdges")"), std::string::npos);
    EXPECT_NE(svg.find(R"(<rect width="180" height="180" fill="#ffffff"/>)"), std::string::npos);
    // First and last match at the same place mean a single path element for all dark modules. Both
    // would also agree if there were none, which the next check rules out.
    EXPECT_EQ(svg.find("<path"), svg.rfind("<path"));
    // The quiet zone is 4 modules of 4 px, so the first module starts at 16,16 and is 4 px wide
    // and high.
    EXPECT_NE(svg.find(R"(<path fill="#111827" d="M16 16h4v4h-4z)"), std::string::npos);  // a finder corner

    // 3,000 bytes are more than the largest QR code can hold at any level. The answer is an empty
    // string, as it is for empty text, and not an exception.
    EXPECT_EQ(render_pairing_qr_svg(std::string(3000, 'x')), "");
    EXPECT_EQ(render_pairing_qr_svg(""), "");
}

TEST(PairingQr, ScannerReadsTheUrlBack) {
    if (tool_missing("rsvg-convert") || tool_missing("zbarimg"))
        GTEST_SKIP() << "rsvg-convert and zbarimg are needed (scripts/setup installs them)";
    test_support::TempDir dir;
    const std::string url = "https://10.0.0.5:1421/?token=" + generate_pairing_token();
    test_support::write_file(dir / "qr.svg", render_pairing_qr_svg(url));
    auto png = platform::run_process(
        {.program = "rsvg-convert", .args = {"-o", (dir / "qr.png").string(), (dir / "qr.svg").string()}});
    // Two kinds of failure get their own message: a converter that ran and failed shows its
    // stderr, one that could not be run shows the error of the run.
    ASSERT_TRUE(png && png->exit_code == 0) << (png ? png->stderr_text : png.error());
    auto scanned = platform::run_process({.program = "zbarimg", .args = {"-q", "--raw", (dir / "qr.png").string()}});
    ASSERT_TRUE(scanned) << scanned.error();
    // With --raw the scanner prints the bare text and a line break, so the comparison would also
    // fail on a second symbol in the picture.
    EXPECT_EQ(scanned->stdout_text, url + "\n");
}

TEST(PilotStart, PortBoundsAndASecondStart) {
    ControlledPilot pilot;
    auto refused = pilot.start(1023);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "端口需在 1024–65535 之间（当前 1023）");
    EXPECT_FALSE(pilot.running());

    // 1024 itself may be taken on a busy machine; what matters is that the bound does not refuse it.
    auto lowest = pilot.start(1024);
    if (lowest) {
        EXPECT_EQ(lowest->port, 1024);
        // Without this stop the next start would be refused because a pilot is already running.
        phone_pilot_stop(*pilot.state);
    } else {
        // The space after the first word tells this message from the refusal of the bound, which
        // goes on without one. So a socket error passes here and a bound error does not.
        EXPECT_TRUE(lowest.error().starts_with("端口 1024 ")) << lowest.error();
    }

    const auto port = free_port();
    auto first = pilot.start(port);
    ASSERT_TRUE(first) << first.error();
    const auto token = pilot.token();
    // A different free port, so that the refusal can come from the running pilot alone and not
    // from a port in use. The token and port checked afterwards must still be those of the first
    // start.
    auto second = pilot.start(free_port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Phone Pilot 已在运行");
    EXPECT_EQ(pilot.token(), token);
    EXPECT_EQ(phone_pilot_status(*pilot.state, pilot.settings).port, port);
}

TEST(PilotStart, ServesTheAddressesItWasGiven) {
    ControlledPilot pilot;
    pilot.adapters = {v4("lo", "127.0.0.1"), v4("eth0", "10.0.0.5"), v4("wlan0", "192.168.1.20")};
    const auto port = free_port();
    auto reply = pilot.start(port);
    ASSERT_TRUE(reply) << reply.error();
    const auto token = pilot.token();
    ASSERT_TRUE(token);
    const auto query = "/?token=" + *token;
    const std::string at = ":" + std::to_string(port);
    // The loopback adapter is left out of the URLs, and the other two keep the order of the list.
    EXPECT_EQ(reply->urls,
              (std::vector<std::string>{"https://10.0.0.5" + at + query, "https://192.168.1.20" + at + query}));
    EXPECT_EQ(reply->url, reply->urls[0]);
    EXPECT_EQ(reply->qr_svg, render_pairing_qr_svg(reply->url));
    EXPECT_EQ(reply->port, port);

    // The server answers on loopback too, with the certificate kept in the pilot folder.
    auto health = pilot.get(port, "/api/health?token=" + *token);
    EXPECT_EQ(health.status, 200) << health.code << " " << health.body;
    // The same path with another token is refused, so the 200 above depends on the token made by
    // this start.
    EXPECT_EQ(pilot.get(port, "/api/health?token=wrong").status, 403);
}

TEST(PilotStart, OnlyLoopbackAndLinkLocalGiveTheLoopbackUrl) {
    ControlledPilot pilot;
    pilot.adapters = {v4("lo", "127.0.0.1"), v4("eth0", "169.254.10.10")};
    const auto port = free_port();
    auto reply = pilot.start(port);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->urls.empty());
    EXPECT_EQ(reply->url, "https://127.0.0.1:" + std::to_string(port) + "/?token=" + *pilot.token());
    EXPECT_EQ(reply->qr_svg, render_pairing_qr_svg(reply->url));

    // An adapter list that cannot be read is no failure either.
    ControlledPilot blind;
    // A second pilot while the first still runs: it has its own state, so the check for a running
    // pilot does not concern it. Its adapter reader fails, and the start falls back to the
    // loopback URL.
    blind.settings.adapter_addresses = []() -> Result<std::vector<AdapterAddress>> {
        return std::unexpected(std::string("no adapters"));
    };
    auto blind_reply = blind.start(free_port());
    ASSERT_TRUE(blind_reply) << blind_reply.error();
    EXPECT_TRUE(blind_reply->url.starts_with("https://127.0.0.1:"));
}

TEST(PilotStart, PortHeldThroughoutFailsAfterTheRetries) {
    // Stays open to the end of the test, so no attempt to listen on this port can succeed.
    UniqueFd holder = hold_port(0);
    const auto port = test_support::local_port(holder.get());
    ControlledPilot pilot;
    const auto began = std::chrono::steady_clock::now();
    auto refused = pilot.start(port);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "端口 " + std::to_string(port) + " 仍被占用，请稍后重试或更换端口：" +
                                   "Address already in use (os error 98)");
    EXPECT_GE(took, 2s);  // 20 attempts, each followed by its 100 ms pause
    EXPECT_FALSE(pilot.running());
    EXPECT_FALSE(pilot.token());
}

TEST(PilotStart, PortFreedDuringTheRetriesIsTaken) {
    UniqueFd holder = hold_port(0);
    const auto port = test_support::local_port(holder.get());
    // Lets go of the port after 300 ms, about three of the 100 ms pauses into the retries.
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        holder.reset();
    });
    ControlledPilot pilot;
    // Retries for a minute, however late a busy machine lets the holder go.
    pilot.settings.listener.attempts = 600;
    auto reply = pilot.start(port);
    release.get();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->port, port);
}

TEST(PilotStart, OtherSocketErrorsFailAtOnce) {
    // With no descriptor to spare the socket cannot even be made: no reason to wait for the port.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Lowers the soft limit alone. Descriptors already open stay usable and new ones fail, and
    // since the hard limit is untouched the old value can be set again without privileges.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const auto began = std::chrono::steady_clock::now();
    auto refused = listen_for_phones(4321);
    const auto took = std::chrono::steady_clock::now() - began;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Assertions wait until the limit is restored: a failing ASSERT returns from the test at once
    // and would leave the tests after it without descriptors.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "端口 4321 无法监听：Too many open files (os error 24)");
    // Less than one pause between attempts, so the start cannot have waited even once.
    EXPECT_LT(took, 100ms);
}

TEST(PilotStart, ThreadThatCannotBeMadeLeavesEverythingAsItWas) {
    ControlledPilot pilot;
    const auto port = free_port();
    // Reports failure without running the body. The unnamed parameter is destroyed with the call,
    // and whatever the body owns goes with it.
    pilot.settings.spawn_thread = [](std::move_only_function<void()>) -> Status {
        return std::unexpected(std::string("Resource temporarily unavailable (os error 11)"));
    };
    auto refused = pilot.start(port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Phone Pilot 线程创建失败：Resource temporarily unavailable (os error 11)");
    EXPECT_FALSE(pilot.running());
    EXPECT_FALSE(pilot.token());
    EXPECT_EQ(pilot.state.use_count(), 1);  // the router's reference went with the thread's body
    // Listening on every address clashes with a server socket still open on this port, so success
    // shows that the start closed its own.
    EXPECT_TRUE(hold_port(port)) << "the socket was not closed";
}

TEST(PilotStart, BadTlsIdentityIsRefusedBeforeTheThread) {
    const auto& cert = test_support::pilot_test_certificate();
    EXPECT_TRUE(http::check_tls_identity({cert.certificate_pem, cert.private_key_pem}));
    auto other = generate_pilot_certificate({}, core::system_clock()).value().pem;
    // Each half is well formed, but the key belongs to another certificate, so reading the two
    // texts alone would not find the mistake.
    EXPECT_FALSE(http::check_tls_identity({cert.certificate_pem, other.private_key_pem}));
    EXPECT_FALSE(http::check_tls_identity({"not a certificate", cert.private_key_pem}));
}

TEST(PilotStatus, RunningNotRunningAndAfterAStop) {
    ControlledPilot pilot;
    // All five keys are present even when nothing runs: null for the single values, an empty array
    // for the list.
    EXPECT_EQ(to_json_text(phone_pilot_status(*pilot.state, pilot.settings)),
              R"({"running":false,"url":null,"urls":[],"qrSvg":null,"port":null})");

    pilot.adapters = {v4("eth0", "10.0.0.5")};
    const auto port = free_port();
    auto reply = pilot.start(port);
    ASSERT_TRUE(reply) << reply.error();
    // The computer gains an address: the status offers it, though the certificate does not name it.
    pilot.adapters.push_back(v4("wlan0", "192.168.1.20"));
    // The URLs are worked out at the time of the call, so one address at the start has become two.
    // The new one was added at the end, which leaves the main URL and its QR code as they were.
    auto status = phone_pilot_status(*pilot.state, pilot.settings);
    EXPECT_TRUE(status.running);
    ASSERT_EQ(status.urls.size(), 2u);
    EXPECT_EQ(status.urls[0], reply->url);
    EXPECT_EQ(status.urls[1], "https://192.168.1.20:" + std::to_string(port) + "/?token=" + *pilot.token());
    EXPECT_EQ(status.url, reply->url);
    EXPECT_EQ(status.qr_svg, reply->qr_svg);
    EXPECT_EQ(status.port, port);

    phone_pilot_stop(*pilot.state);
    EXPECT_EQ(to_json_text(phone_pilot_status(*pilot.state, pilot.settings)),
              R"({"running":false,"url":null,"urls":[],"qrSvg":null,"port":null})");
}

TEST(PilotStop, EndsAnOpenStreamResetsTheSessionAndFreesThePort) {
    ControlledPilot pilot;
    const auto port = free_port();
    ASSERT_TRUE(pilot.start(port));
    const auto token = *pilot.token();
    ASSERT_EQ(pilot.get(port, "/api/health?token=" + token).status, 200);  // leaves a closed connection behind
    // Set to tell apart what a stop resets: the move scale survives it, the recording command and
    // its number do not. 12.25 is exact in binary, so plain equality will do later.
    ASSERT_TRUE(phone_pilot_set_move_scale(*pilot.state, 12.25));
    post_recording_action(*pilot.state, {"start"});
    auto stream = std::async(std::launch::async, [&] { return pilot.get(port, "/stream?token=" + token, 20s); });
    // The stop must meet a stream that is really open, so the test first waits for the viewer to
    // be counted, for at most 6,000 × 10 ms, a minute.
    for (int i = 0; i < 6000 && phone_pilot_viewer_count(*pilot.state) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(phone_pilot_viewer_count(*pilot.state), 1u);

    phone_pilot_stop(*pilot.state);
    ASSERT_EQ(stream.wait_for(60s), std::future_status::ready) << "the stream stayed open";
    // The client gives up by itself after 20 s, well inside the 60 s wait above, so a finished
    // request alone proves nothing. Any result but a timeout means that the server ended the
    // stream.
    EXPECT_NE(stream.get().code, CURLE_OPERATION_TIMEDOUT);
    auto poll = phone_pilot_poll(*pilot.state);
    EXPECT_FALSE(poll.recording.command);
    EXPECT_EQ(poll.recording.command_seq, 0u);
    EXPECT_EQ(poll.move_scale, 12.25);
    EXPECT_FALSE(pilot.token());

    // A start on the same port right away takes it, with a new token.
    auto again = pilot.start(port);
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(pilot.token(), token);
    EXPECT_EQ(pilot.get(port, "/api/health?token=" + token).status, 403);
}

TEST(PilotStop, WhenNotRunningStillResetsTheSession) {
    ControlledPilot pilot;
    // The session takes actions with no server running, so there is something for the stop to
    // clear.
    post_recording_action(*pilot.state, {"start"});
    phone_pilot_stop(*pilot.state);
    EXPECT_FALSE(phone_pilot_poll(*pilot.state).recording.command);
    EXPECT_FALSE(pilot.running());
}

TEST(PilotCommandsInTheApp, StartStatusStopAndTheExitHook) {
    auto app = std::make_unique<test_support::HeadlessApp>();
    const auto port = free_port();
    auto started = app->invoke("phone_pilot_start", {{"port", port}});
    ASSERT_TRUE(started.ok) << started.json;
    auto reply = fw::Json::parse(started.json);
    EXPECT_EQ(reply["port"], port);
    // This start reads the adapters of the machine itself, so the pattern accepts any IPv4
    // address, loopback included, and fixes just the port and the token.
    EXPECT_TRUE(std::regex_match(reply["url"].get<std::string>(),
                                 std::regex("https://[0-9.]+:" + std::to_string(port) + "/\\?token=[A-Za-z0-9_-]{32}")))
        << reply["url"];
    // Fetched here because the last checks still read it after the app has exited.
    auto state = app->handle().try_state<PhonePilotState>();
    ASSERT_TRUE(state);
    // The certificate went to the pilot folder of the app's data.
    EXPECT_TRUE(std::filesystem::exists(app->handle().paths().app_data / "phone-pilot" / kCertFileName));

    auto status = fw::Json::parse(app->invoke("phone_pilot_status").json);
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["url"], reply["url"]);
    // A refused command answers with its message as a JSON string, and a stop that worked answers
    // null.
    EXPECT_EQ(app->invoke("phone_pilot_start", {{"port", port}}).json, R"("Phone Pilot 已在运行")");
    auto stopped = app->invoke("phone_pilot_stop");
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.json, "null");
    EXPECT_EQ(fw::Json::parse(app->invoke("phone_pilot_status").json)["running"], false);
    auto low = app->invoke("phone_pilot_start", {{"port", 80}});
    EXPECT_FALSE(low.ok);
    EXPECT_EQ(low.json, R"("端口需在 1024–65535 之间（当前 80）")");

    // The exit hook stops a pilot that still runs.
    ASSERT_TRUE(app->invoke("phone_pilot_start", {{"port", port}}).ok);
    ASSERT_TRUE(phone_pilot_status(*state).running);
    EXPECT_TRUE(app->invoke("exit_app").ok);
    // Has to come before the last two checks: they look once, the second with a wait of 0 ms, so
    // the hook must be done by then.
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_FALSE(phone_pilot_status(*state).running);
    // ... and lets its thread finish closing before the process may end.
    EXPECT_TRUE(wait_for_pilot_threads(0ms));
}

TEST(PilotCommandsInTheApp, PortAbsentOrNullMeans1421) {
    test_support::HeadlessApp app;
    for (auto args : {fw::Json::object(), fw::Json{{"port", nullptr}}}) {
        SCOPED_TRACE(args.dump());
        auto started = app.invoke("phone_pilot_start", args);
        ASSERT_TRUE(started.ok) << started.json;
        EXPECT_EQ(fw::Json::parse(started.json)["port"], kDefaultPilotPort);
        // Both rounds use the same port and the same app, so the second start would be refused if
        // the first pilot still ran.
        ASSERT_TRUE(app.invoke("phone_pilot_stop").ok);
    }
}
