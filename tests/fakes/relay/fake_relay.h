// A fake relay server on the test kit's loopback server. It speaks the relay protocol for real: the key
// agreement and login handshake, device challenges, and every signed or unauthenticated envelope decrypted
// and verified (AES-256-GCM under the device's transport key, HMAC-SHA256 under the session key over the
// exact plaintext, Ed25519 over an issued challenge, canonical compact sorted JSON, nonce, timestamp and
// request-id formats, a known session). A request that fails a check is answered 400 or 401 with an
// `error` text and recorded as a rejection, so a test sees why.
//
// Tests script replies and faults per route through server(): a reply queued or set there for a route is
// served before the fake's own handling (which is the server's fallback). on_call() replaces the answer
// to a verified call while keeping the verification. Besides the protocol it serves the media its
// generation replies name (a picture, a video and a piece of music), the brand profile and the login
// cards, and answers pages of any origin (CORS).
//
// Signed calls are POSTs, except "/api/relay/comfy/download/{taskId}": a GET whose body is the signed
// envelope, verified alike, answered by default with the bytes of kComfyDownloadFile.
//
// With control routes on (the standalone program has them), a test in another process steps a route's
// replies the way hold_each() and release_held() do: POST "/fake-control/hold?path=P" holds each reply of
// path P, "/fake-control/release?path=P&count=N" lets the oldest N go (without count: all of them, and P is
// answered at once again), GET "/fake-control/held?path=P" says how many wait; each answers {"held": N},
// the number still waiting. P is the path as sent, not percent-decoded. POST "/fake-control/fail?path=P&how=H"
// makes every request to P meet a broken road to the relay (fail_route()), H being "hang-up" or
// "gateway-page"; "/fake-control/mend?path=P" answers P again; each answers {"failing": H}, null once mended.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "fakes/relay/fake_crypto.h"
#include "fakes/relay/script_service.h"
#include "support/loopback_server.h"

namespace fakes {

// The file a ComfyUI download answers unless a test scripts its own: the start of a PNG file, bytes that
// are not UTF-8 included.
inline constexpr std::string_view kComfyDownloadFile{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16};

// The image generation route, whose requests tests read back.
inline constexpr std::string_view kGenerateImagePath = "/api/relay/generate/image";

// How a route fails in place of its answer, as a broken road to the relay does.
enum class RouteFault {
    HangUp,       // the connection is closed once the request is read: no reply at all
    GatewayPage,  // a gateway in front of the relay answers 502 with its own HTML page
};

// The page a gateway answers with (RouteFault::GatewayPage).
inline constexpr std::string_view kGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
    "Gateway</h1></center>\r\n<hr><center>gateway</center>\r\n</body>\r\n</html>\r\n";

struct FakeUser {
    std::string password;
    std::string user_id;
};

struct FakeRelayOptions {
    std::map<std::string, FakeUser> users = {{"demo", {"demo", "u-demo"}}};
    std::string expires_at = "2099-12-31T23:59:59Z";
    // Said at login and by the device's capabilities.
    bool comfyui_enabled = false;
    // Challenges written in the URL-safe alphabet ('-' and '_', padded), as some deployments issue them.
    bool url_safe_challenges = false;
    // How far a signed request's timestamp may lie from the fake's clock.
    std::chrono::seconds timestamp_window{300};
    // The fake's clock for timestamps; the system clock when null.
    const core::Clock* clock = nullptr;
    // The loopback port to listen on; 0: one the system picks.
    std::uint16_t port = 0;
    // Serve the "/fake-control/" routes (see above).
    bool control_routes = false;
};

// A call that passed every check.
struct RelayCall {
    std::string path;
    std::string query;
    bool signed_call = false;  // false: the unauthenticated channel
    std::string plaintext;     // the decrypted bytes, exactly
    nlohmann::json inner;      // the same, parsed
    std::string session_id;    // of a signed call
    std::string user_id;       // of a signed call
};

struct Rejection {
    std::string path;
    std::string reason;
};

// A rejection as a failed expectation shows it (EXPECT_THAT(fake.rejections(), IsEmpty())): its path and
// why the fake refused it.
void PrintTo(const Rejection& rejection, std::ostream* out);

// What the fake holds for a session; tests compare the keys with the client's.
struct FakeSession {
    std::string session_id;
    std::string user_id;
    std::string device_id;
    crypto::Bytes session_key;
};

class FakeRelay {
  public:
    explicit FakeRelay(FakeRelayOptions options = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::string base_url() const;
    test_support::LoopbackServer& server() { return server_; }
    const test_support::LoopbackServer& server() const { return server_; }

    using CallHandler = std::function<test_support::Reply(const RelayCall&)>;
    // The answer to verified calls on this path, in place of the default.
    void on_call(std::string path, CallHandler handler);
    // Told one line per handshake, login, accepted call and rejection (the standalone program prints them).
    void set_log(std::function<void(const std::string&)> log);

    void set_protocol(nlohmann::json capabilities);
    void set_public_models(std::string type, std::vector<std::string> models);
    // The public agent templates and the agent output types (both empty lists unless set).
    void set_agent_templates(nlohmann::json templates, nlohmann::json output_types);
    // The pieces an events stream sends, one chunk each, for a ticket the fake issued (push must be on).
    void set_push_stream(std::vector<std::string> pieces);
    // The fake's replies on this path wait until the gate opens (the request is handled at once).
    void hold_replies(std::string path, test_support::Gate gate);
    // Each reply on this path waits on a gate of its own (the request is handled at once), until released.
    void hold_each(std::string path);
    // Lets the oldest `count` of the replies waiting on the path go; gives how many went.
    std::size_t release_held(std::string_view path, std::size_t count);
    // Lets every reply waiting on the path go, and answers the path at once from now on.
    void stop_holding(std::string_view path);
    // How many replies wait on the path's gates of their own.
    std::size_t held_count(std::string_view path) const;
    // Every request to the path meets the fault before any check (and is not recorded as a call), until
    // mend_route().
    void fail_route(std::string path, RouteFault fault);
    void mend_route(std::string_view path);
    // Makes every device challenge issued so far unacceptable, as an expiring relay would.
    void expire_device_challenges();
    void end_session(std::string_view session_id);

    std::vector<RelayCall> calls() const;
    std::vector<RelayCall> calls_to(std::string_view path) const;
    std::vector<Rejection> rejections() const;
    std::optional<FakeSession> session(std::string_view session_id) const;
    // The key of the device's latest login handshake.
    std::optional<crypto::Bytes> transport_key(std::string_view device_id) const;
    std::size_t device_challenges_issued() const;
    std::size_t handshakes() const;
    // The script-writing service the fake serves (its tasks, for tests).
    const ScriptService& script_service() const;

  private:
    struct State;
    test_support::Reply handle(const test_support::RecordedRequest& request);
    test_support::Reply answer(const test_support::RecordedRequest& request);
    void serve_control_routes();

    std::shared_ptr<State> state_;
    test_support::LoopbackServer server_;
};

}  // namespace fakes
