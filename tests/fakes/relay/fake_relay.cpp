/*
 * Plays the server side of the relay protocol and records what it accepted and refused. A request
 * enters handle(), which applies a scripted fault or lets answer() route it, then may attach a
 * gate that delays the reply. Protocol routes work on the shared State: a key agreement leaves a
 * pending handshake, a login turns it into a transport key and a session, and a signed call needs
 * both plus a device challenge. Verified calls reach a test's handler or a default answer. The
 * setters change the same State under its mutex.
 */
#include "fakes/relay/fake_relay.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <set>

#include "core/decimal.h"
#include "core/result.h"
#include "fakes/relay/canonical_json.h"
#include "fakes/relay/public_routes.h"
#include "relay/protocol_labels.h"

namespace fakes {

using crypto::Bytes;
using crypto::view;
using nlohmann::json;
using test_support::RecordedRequest;
using test_support::Reply;

namespace {

constexpr std::size_t kChallengeBytes = 32;
// The one route whose signed envelope comes as the body of a GET.
constexpr std::string_view kComfyDownloadPrefix = "/api/relay/comfy/download/";
constexpr std::size_t kMaxPending = 16;

// A request the fake refuses, with the status it answers.
struct Refusal {
    // Travels as the error of std::expected through the checks; refuse() records it and makes it a
    // reply.
    int status;
    std::string reason;
};

// One key agreement at "/api/relay/challenge", waiting for its login (or unauthenticated) request.
struct Handshake {
    // The text is what the client must send back, compared letter by letter, while the device
    // signs the decoded bytes.
    std::string challenge_text;
    Bytes challenge;
    Bytes transport_key;
    Bytes device_public_key;
};

// One challenge of "/api/relay/device-challenge".
struct DeviceChallenge {
    std::string text;
    Bytes bytes;
    Bytes device_public_key;
    // Cleared by expire_device_challenges(). Use does not clear it, so one challenge serves many
    // signed calls; replays are caught by the nonce.
    bool valid = true;
};

std::string hex(crypto::ByteView bytes) {
    std::string out;
    for (auto b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

bool is_lower_hex(std::string_view text) {
    // True for empty text as well, so callers check the length themselves.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A random version-4 UUID in hyphenated lower-case text.
bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i : {8u, 13u, 18u, 23u}) {
        if (text[i] != '-')
            return false;
    }
    std::string digits;
    for (char c : text) {
        if (c != '-')
            digits += c;
    }
    // The count of 32 rules out further hyphens: 36 characters less the four fixed ones leave 32
    // only if the rest are all digits. Position 14 holds the version and position 19 the variant.
    return digits.size() == 32 && is_lower_hex(digits) && text[14] == '4' &&
           std::string_view("89ab").contains(text[19]);
}

// The relay writes challenges in the standard alphabet, or the URL-safe one when told to.
std::string challenge_text_of(const Bytes& bytes, bool url_safe) {
    // Only the two letters differ between the alphabets. The '=' padding stays in both, so 32
    // bytes make 44 characters either way.
    std::string text = crypto::base64(bytes);
    if (url_safe) {
        std::replace(text.begin(), text.end(), '+', '-');
        std::replace(text.begin(), text.end(), '/', '_');
    }
    return text;
}

Bytes new_challenge(bool url_safe) {
    // A URL-safe challenge is only worth issuing when it shows both URL-safe letters.
    while (true) {
        Bytes bytes = crypto::random_bytes(kChallengeBytes);
        std::string text = crypto::base64(bytes);
        if (!url_safe || (text.contains('+') && text.contains('/')))
            return bytes;
    }
}

std::optional<Bytes> decode_challenge(std::string text) {
    // Text in the standard alphabet has neither letter and passes unchanged, so both spellings
    // decode here.
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    return crypto::unbase64(text);
}

// The body as a canonical JSON object with exactly these text members.
std::expected<json, Refusal> read_body(const RecordedRequest& request, std::initializer_list<std::string_view> keys) {
    // Runs before the parse, so bad JSON, an empty body and duplicate keys have been refused by
    // the time members are counted.
    if (auto fault = canonical_json_fault(request.body))
        return std::unexpected(Refusal{400, "body is not canonical JSON: " + *fault});
    json body = json::parse(request.body, nullptr, false);
    // The same count together with every name being present means there is nothing extra: three
    // expected names in a body of four members fail here.
    if (!body.is_object() || body.size() != keys.size())
        return std::unexpected(Refusal{400, "unexpected body members"});
    for (auto key : keys) {
        auto member = body.find(key);
        if (member == body.end() || !member->is_string())
            return std::unexpected(Refusal{400, fmt::format("missing text member {}", key)});
    }
    return body;
}

std::expected<Bytes, Refusal> decode_key(const json& body, std::string_view key) {
    // The member must be known to exist and be text, which read_body() has checked for the keys it
    // was given.
    auto bytes = crypto::unbase64(body[std::string(key)].get<std::string>());
    if (!bytes || bytes->size() != 32)
        return std::unexpected(Refusal{400, fmt::format("{} is not base64 of 32 bytes", key)});
    return *bytes;
}

Reply refusal_reply(const Refusal& refusal) {
    return Reply::json(refusal.status, json{{"error", refusal.reason}});
}

}  // namespace

struct FakeRelay::State {
    // Options and base_url are filled in by the constructor before the fallback handler is set,
    // and are read without the lock afterwards.
    FakeRelayOptions options;
    std::string base_url;

    // Not recursive. refuse(), open_with_handshake() and the session lookup given to the script
    // service lock it themselves, so it must be free when they are called.
    mutable std::mutex mutex;
    std::map<std::string, std::deque<Handshake>> pending;            // by device id
    std::map<std::string, Bytes> transport_keys;                     // by device id: latest login handshake
    std::map<std::string, std::vector<DeviceChallenge>> challenges;  // by device id
    std::map<std::string, FakeSession> sessions;
    ScriptService script;
    std::set<std::string> nonces;
    std::map<std::string, CallHandler> handlers;
    // One gate shared by all replies of a path, set by hold_replies(). A path in holding_each
    // takes precedence over it.
    std::map<std::string, test_support::Gate> held;
    // Paths whose replies each wait on a gate of their own, and those gates, oldest first.
    std::set<std::string, std::less<>> holding_each;
    std::map<std::string, std::deque<test_support::Gate>, std::less<>> waiting;
    std::map<std::string, RouteFault, std::less<>> faults;
    json protocol = json{{"push", false},
                         {"events_url", ""},
                         {"ticket_url", ""},
                         {"heartbeat_interval_seconds", 60},
                         {"challenge_cache_seconds", 150},
                         {"offline_grace_seconds", 0}};
    std::map<std::string, std::vector<std::string>> models = {
        {"text", {"tarnis/text-1"}}, {"image", {"tarnis/image-1"}}, {"video", {"tarnis/video-1"}}};
    json agent_templates = json{{"templates", json::array()}};
    json agent_output_types = json{{"types", json::array()}};
    std::set<std::string> tickets;
    std::vector<std::string> push_pieces;
    std::size_t device_challenges_issued = 0;
    std::size_t handshakes = 0;
    std::vector<RelayCall> calls;
    std::vector<Rejection> rejections;
    std::function<void(const std::string&)> log;

    // A test can supply its own clock to control the timestamp check; without one the system clock
    // is used.
    const core::Clock& clock() const { return options.clock ? *options.clock : core::system_clock(); }

    void note(const std::string& line) {
        if (log)
            log(line);
    }

    Reply refuse(const RecordedRequest& request, const Refusal& refusal) {
        {
            std::lock_guard lock(mutex);
            rejections.push_back({request.path, refusal.reason});
        }
        // Called after the lock is released, so a log callback may itself ask for rejections().
        note(fmt::format("rejected {} {}: {}", request.method, request.path, refusal.reason));
        return refusal_reply(refusal);
    }

    // "/api/relay/challenge": key agreement and a one-time challenge.
    std::expected<Reply, Refusal> key_agreement(const RecordedRequest& request) {
        json body = TRY(read_body(request, {"device_id", "device_public_key", "ecdh_public"}));
        Bytes device_public_key = TRY(decode_key(body, "device_public_key"));
        Bytes client_public = TRY(decode_key(body, "ecdh_public"));
        auto pair = crypto::x25519_generate();
        auto shared = crypto::x25519(pair.secret, client_public);
        if (!shared)
            return std::unexpected(Refusal{400, "key agreement failed"});
        Handshake handshake;
        handshake.challenge = new_challenge(options.url_safe_challenges);
        handshake.challenge_text = challenge_text_of(handshake.challenge, options.url_safe_challenges);
        // Salt is the shared secret followed by the challenge (32 + 32 bytes), and the shared
        // secret is also the key material. The client has to join them in the same order to reach
        // the same key.
        Bytes salt = *shared;
        salt.insert(salt.end(), handshake.challenge.begin(), handshake.challenge.end());
        handshake.transport_key = crypto::hkdf_sha256(salt, *shared, view(relay::kTransportKeyLabel), 32);
        handshake.device_public_key = device_public_key;
        std::string device_id = body["device_id"];
        // Built before the handshake is moved into the queue, which would leave its text
        // unspecified.
        json reply = {{"challenge", handshake.challenge_text}, {"ecdh_public", crypto::base64(pair.public_key)}};
        {
            std::lock_guard lock(mutex);
            auto& queue = pending[device_id];
            queue.push_back(std::move(handshake));
            // The 17th waiting handshake of a device pushes out its oldest, whose login can then
            // no longer be opened.
            if (queue.size() > kMaxPending)
                queue.pop_front();
            ++handshakes;
        }
        note(fmt::format("key agreement with device {}", device_id));
        return Reply::json(200, reply);
    }

    // Decrypts with the pending handshake of the device whose key opens the ciphertext, and takes it.
    std::optional<std::pair<Handshake, std::string>> open_with_handshake(const std::string& device_id,
                                                                         const Bytes& sealed) {
        std::lock_guard lock(mutex);
        auto queue = pending.find(device_id);
        if (queue == pending.end())
            return std::nullopt;
        // A device may have several agreements under way, and the envelope does not say which one
        // it used. The GCM tag decides: a wrong key fails to open the ciphertext and leaves its
        // handshake in the queue.
        for (auto it = queue->second.begin(); it != queue->second.end(); ++it) {
            if (auto plain = crypto::aes_gcm_decrypt(it->transport_key, sealed)) {
                // Moved out before the erase, which ends the iterator's life. Taking the handshake
                // means that it opens one request only.
                Handshake handshake = std::move(*it);
                queue->second.erase(it);
                return std::pair{std::move(handshake), std::move(*plain)};
            }
        }
        return std::nullopt;
    }

    static std::optional<Refusal> check_device_signature(const json& inner, const Bytes& challenge,
                                                         const Bytes& public_key) {
        auto signature = inner.find("device_signature");
        if (signature == inner.end() || !signature->is_string())
            return Refusal{401, "missing device_signature"};
        auto bytes = crypto::unbase64(signature->get<std::string>());
        // The signature covers the raw challenge bytes, not their base64 text.
        if (!bytes || !crypto::ed25519_verify(public_key, challenge, *bytes))
            return Refusal{401, "bad device signature"};
        return std::nullopt;
    }

    // "/api/relay/auth/login": the encrypted login object under the handshake's transport key.
    std::expected<Reply, Refusal> login(const RecordedRequest& request) {
        json body = TRY(read_body(request, {"ciphertext", "device_id"}));
        std::string device_id = body["device_id"];
        auto sealed = crypto::unbase64(body["ciphertext"].get<std::string>());
        if (!sealed)
            return std::unexpected(Refusal{400, "ciphertext is not base64"});
        auto opened = open_with_handshake(device_id, *sealed);
        if (!opened)
            return std::unexpected(Refusal{401, "no handshake of this device opens the ciphertext"});
        // From here on the handshake is used up: a client refused by a later check needs a new key
        // agreement for its next login.
        auto& [handshake, plaintext] = *opened;
        {
            // The device holds this key from now on, whatever becomes of the login.
            std::lock_guard lock(mutex);
            transport_keys[device_id] = handshake.transport_key;
        }
        if (auto fault = canonical_json_fault(plaintext))
            return std::unexpected(Refusal{400, "login object is not canonical JSON: " + *fault});
        // The canonical check has already parsed this text, so the throwing form of parse is not
        // expected to throw.
        json inner = json::parse(plaintext);
        for (auto key : {"challenge", "client_random", "device_fingerprint", "device_id", "device_signature",
                         "password", "username"}) {
            // A value that is not an object is refused here as well, because contains() is false
            // for it.
            if (!inner.contains(key) || !inner[key].is_string())
                return std::unexpected(Refusal{400, fmt::format("login object lacks text {}", key)});
        }
        // Seven matches the list of names above, and both must change together. With every name
        // present, an equal count leaves no room for other members.
        if (inner.size() != 7)
            return std::unexpected(Refusal{400, "login object has unexpected members"});
        if (inner["challenge"] != handshake.challenge_text)
            return std::unexpected(Refusal{401, "challenge does not match the handshake"});
        if (inner["device_id"] != device_id)
            return std::unexpected(Refusal{401, "device_id differs from the envelope's"});
        if (auto refusal = check_device_signature(inner, handshake.challenge, handshake.device_public_key))
            return std::unexpected(*refusal);
        auto client_random = crypto::unbase64(inner["client_random"].get<std::string>());
        if (!client_random || client_random->size() != 32)
            return std::unexpected(Refusal{400, "client_random is not base64 of 32 bytes"});

        auto user = options.users.find(inner["username"].get<std::string>());
        // Wrong credentials are an ordinary answer of a working relay, so they go back as a Reply
        // and do not appear in rejections().
        if (user == options.users.end() || user->second.password != inner["password"].get<std::string>()) {
            note(fmt::format("login refused for device {}", device_id));
            return Reply::json(401, json{{"error", "invalid username or password"}});
        }
        // The session key comes from the client's random bytes followed by the server's (64 bytes
        // in all), salted with the user id. The reply carries server_random and user_id, so the
        // client can derive the same key, which itself is not sent.
        Bytes server_random = crypto::random_bytes(32);
        Bytes key_material = *client_random;
        key_material.insert(key_material.end(), server_random.begin(), server_random.end());
        FakeSession session{
            "sess-" + hex(crypto::random_bytes(16)), user->second.user_id, device_id,
            crypto::hkdf_sha256(view(user->second.user_id), key_material, view(relay::kSessionKeyLabel), 32)};
        json reply = {{"session_id", session.session_id},
                      {"server_random", crypto::base64(server_random)},
                      {"user_id", session.user_id},
                      {"expires_at", options.expires_at},
                      {"comfyui_enabled", options.comfyui_enabled}};
        {
            std::lock_guard lock(mutex);
            // Stored before the reply leaves, so a signed call sent right after the login finds
            // its session.
            sessions[session.session_id] = session;
        }
        note(fmt::format("login of {} on device {}", session.user_id, device_id));
        return Reply::json(200, reply);
    }

    // "/api/relay/device-challenge": a challenge for the signed channel.
    std::expected<Reply, Refusal> device_challenge(const RecordedRequest& request) {
        json body = TRY(read_body(request, {"device_id", "device_public_key"}));
        Bytes public_key = TRY(decode_key(body, "device_public_key"));
        DeviceChallenge challenge;
        challenge.bytes = new_challenge(options.url_safe_challenges);
        challenge.text = challenge_text_of(challenge.bytes, options.url_safe_challenges);
        // Kept with the challenge because open_signed() verifies the device signature against this
        // key.
        challenge.device_public_key = public_key;
        // Copied because the challenge is moved into the list before the reply is built.
        std::string text = challenge.text;
        {
            std::lock_guard lock(mutex);
            // Added beside the earlier ones, which stay usable until they are expired.
            challenges[body["device_id"].get<std::string>()].push_back(std::move(challenge));
            ++device_challenges_issued;
        }
        return Reply::json(200, json{{"challenge", text}});
    }

    // Everything a signed envelope must prove; the verified call on success.
    std::expected<RelayCall, Refusal> open_signed(const RecordedRequest& request) {
        // The checks go from the outside in: envelope, decryption, form of the inner object,
        // session signature, device, freshness, and last the device signature and nonce. Tests
        // that read rejections() see the first reason that applies.
        json body = TRY(read_body(request, {"ciphertext", "device_id", "session_signature"}));
        std::string device_id = body["device_id"];
        std::optional<Bytes> key;
        {
            std::lock_guard lock(mutex);
            if (auto found = transport_keys.find(device_id); found != transport_keys.end())
                key = found->second;
        }
        if (!key)
            return std::unexpected(Refusal{401, "device has no transport key"});
        auto sealed = crypto::unbase64(body["ciphertext"].get<std::string>());
        if (!sealed)
            return std::unexpected(Refusal{400, "ciphertext is not base64"});
        auto plaintext = crypto::aes_gcm_decrypt(*key, *sealed);
        if (!plaintext)
            return std::unexpected(Refusal{401, "ciphertext does not open with the device's transport key"});
        if (auto fault = canonical_json_fault(*plaintext))
            return std::unexpected(Refusal{400, "inner object is not canonical JSON: " + *fault});
        json inner = json::parse(*plaintext);
        if (!inner.is_object())
            return std::unexpected(Refusal{400, "inner value is not an object"});
        // Only these names are required here, and the timestamp further down as a number. Other
        // members are allowed, since they are the call's own parameters.
        for (auto name : {"challenge", "device_id", "device_signature", "nonce", "request_id", "session_id"}) {
            if (!inner.contains(name) || !inner[name].is_string())
                return std::unexpected(Refusal{400, fmt::format("inner object lacks text {}", name)});
        }

        std::optional<FakeSession> session;
        std::optional<DeviceChallenge> challenge;
        {
            // Session and challenge are copied out under one lock, so the checks below work on a
            // fixed picture even if a test ends the session meanwhile.
            std::lock_guard lock(mutex);
            if (auto found = sessions.find(inner["session_id"].get<std::string>()); found != sessions.end())
                session = found->second;
            // Looked up under the envelope's device id, so a challenge issued to another device is
            // not found.
            if (auto list = challenges.find(device_id); list != challenges.end()) {
                for (const auto& issued : list->second) {
                    if (issued.text == inner["challenge"])
                        challenge = issued;
                }
            }
        }
        if (!session)
            return std::unexpected(Refusal{401, "unknown session"});
        // Computed over the plaintext exactly as decrypted, not over a new dump of the parsed
        // object, so the client must sign the same bytes that it encrypts.
        if (crypto::hmac_sha256_base64(session->session_key, view(*plaintext)) != body["session_signature"])
            return std::unexpected(Refusal{401, "bad session signature"});
        if (session->device_id != device_id || inner["device_id"] != device_id)
            return std::unexpected(Refusal{401, "device_id does not match the session"});
        std::string nonce = inner["nonce"];
        if (nonce.size() != 32 || !is_lower_hex(nonce))
            return std::unexpected(Refusal{400, "nonce is not 32 lower-case hex digits"});
        if (!inner.contains("timestamp") || !inner["timestamp"].is_number_integer())
            return std::unexpected(Refusal{400, "timestamp is not an integer"});
        auto now = std::chrono::duration_cast<std::chrono::seconds>(clock().now_system().time_since_epoch()).count();
        // The difference counts in both directions and the limit itself is accepted: with a window
        // of 300, a stamp 300 seconds early or late passes and 301 does not.
        if (std::llabs(inner["timestamp"].get<std::int64_t>() - now) > options.timestamp_window.count())
            return std::unexpected(Refusal{401, "timestamp outside the accepted window"});
        if (!is_uuid_v4(inner["request_id"].get<std::string>()))
            return std::unexpected(Refusal{400, "request_id is not a lower-case version-4 UUID"});
        if (!challenge || !challenge->valid)
            return std::unexpected(Refusal{401, "challenge was not issued to this device or has expired"});
        // Decoding succeeds because the text was written by challenge_text_of(), in one of the two
        // alphabets handled there.
        auto challenge_bytes = decode_challenge(challenge->text);
        if (auto refusal = check_device_signature(inner, *challenge_bytes, challenge->device_public_key))
            return std::unexpected(*refusal);
        {
            std::lock_guard lock(mutex);
            // Recorded after all other checks, so a refused request does not use up its nonce. The
            // set is shared by all devices and sessions.
            if (!nonces.insert(nonce).second)
                return std::unexpected(Refusal{401, "nonce replayed"});
        }
        return RelayCall{request.path, request.query, true, *plaintext, inner, session->session_id, session->user_id};
    }

    // The unauthenticated channel: the device's transport key, or the one of a fresh key agreement.
    std::expected<RelayCall, Refusal> open_unauthenticated(const RecordedRequest& request) {
        json body = TRY(read_body(request, {"ciphertext", "device_id"}));
        std::string device_id = body["device_id"];
        auto sealed = crypto::unbase64(body["ciphertext"].get<std::string>());
        if (!sealed)
            return std::unexpected(Refusal{400, "ciphertext is not base64"});
        std::optional<std::string> plaintext;
        {
            std::lock_guard lock(mutex);
            // Tried first, so a device that has logged in needs no new key agreement. The key is
            // used in place, hence the decryption under the lock.
            if (auto found = transport_keys.find(device_id); found != transport_keys.end())
                plaintext = crypto::aes_gcm_decrypt(found->second, *sealed);
        }
        std::optional<Handshake> handshake;
        // Falls back to a pending handshake, which this uses up. Its key serves this one request
        // and is not stored as the device's transport key.
        if (!plaintext) {
            auto opened = open_with_handshake(device_id, *sealed);
            if (!opened)
                return std::unexpected(Refusal{401, "ciphertext does not open with any key of this device"});
            handshake = std::move(opened->first);
            plaintext = std::move(opened->second);
        }
        if (auto fault = canonical_json_fault(*plaintext))
            return std::unexpected(Refusal{400, "inner value is not canonical JSON: " + *fault});
        json inner = json::parse(*plaintext);
        if (inner.is_object()) {
            // A missing member becomes null, which equals no device id and is refused. value()
            // throws on anything but an object, so the test above has to come first.
            if (inner.value("device_id", json()) != device_id)
                return std::unexpected(Refusal{401, "device_id differs from the envelope's"});
            // Only a fresh key agreement has a challenge to answer; a request under the stored
            // transport key is not asked for one.
            if (handshake) {
                if (inner.value("challenge", json()) != handshake->challenge_text)
                    return std::unexpected(Refusal{401, "challenge does not match the key agreement"});
                if (auto refusal = check_device_signature(inner, handshake->challenge, handshake->device_public_key))
                    return std::unexpected(*refusal);
            }
        }
        return RelayCall{request.path, request.query, false, *plaintext, inner, {}, {}};
    }

    // "/api/relay/events": the scripted blocks for a ticket it issued (the query as sent, undecoded).
    Reply push_stream(const std::string& ticket) {
        std::lock_guard lock(mutex);
        if (!protocol.value("push", false))
            return Reply::json(501, json{{"error", "push not enabled"}});
        // The ticket is looked up but not removed, so a client may reconnect with the same one.
        if (!tickets.contains(ticket))
            return Reply::json(401, json{{"error", "unknown ticket"}});
        Reply reply = Reply::chunked(200, push_pieces, std::chrono::milliseconds(20));
        reply.header("Content-Type", "text/event-stream");
        return reply;
    }

    // What a verified call gets unless a test said otherwise.
    Reply default_answer(const RelayCall& call) {
        const std::string& path = call.path;
        if (path == "/api/relay/generate/text")
            return Reply::json(200, json{{"text", call.inner.value("prompt", json(""))}});
        // Must come before the prefix test below, which also matches this path and would answer a
        // status poll with a new task.
        if (path == "/api/relay/generate/video/status") {
            return Reply::json(200, json{{"id", call.inner.value("task_id", json("t1"))},
                                         {"status", "succeeded"},
                                         {"video_url", base_url + "/media/t1.mp4"}});
        }
        if (path == "/api/relay/generate/video" || path.starts_with("/api/relay/generate/video/"))
            return Reply::json(200, json{{"task_id", "t1"}});
        if (path == kGenerateImagePath)
            return Reply::json(200, json{{"url", base_url + "/media/image-1.png"}});
        if (path == "/api/relay/generate/audio/bgm")
            return Reply::json(200, json{{"task_id", "bgm1"}});
        if (path == "/api/relay/generate/audio/status") {
            return Reply::json(200, json{{"task_id", call.inner.value("task_id", json("bgm1"))},
                                         {"status", "succeeded"},
                                         {"audio_url", base_url + kFakeAudioPath}});
        }
        if (path == "/api/relay/device/capabilities")
            return Reply::json(200, json{{"comfyui_enabled", options.comfyui_enabled}});
        if (path.starts_with(kComfyDownloadPrefix))
            return Reply::text(200, std::string(kComfyDownloadFile), "application/octet-stream");
        if (path == "/api/relay/session/stream-ticket" && call.signed_call) {
            // Holds the lock over the push check and the insert, so push_stream() knows the ticket
            // before the client receives it.
            std::lock_guard lock(mutex);
            if (!protocol.value("push", false))
                return Reply::json(501, json{{"error", "push not enabled"}});
            std::string ticket = "tk-" + hex(crypto::random_bytes(8));
            tickets.insert(ticket);
            return Reply::json(200, json{{"ticket", ticket}});
        }
        if (path == "/api/relay/auth/logout" && call.signed_call) {
            std::lock_guard lock(mutex);
            // Ends the session and then falls through to the echo below, which is also the answer
            // for paths not named here.
            sessions.erase(call.session_id);
        }
        return Reply::json(200, call.inner);
    }

    Reply answer(const RecordedRequest& request, RelayCall call) {
        // The handler is copied under the lock and run after its release, so it may call the
        // relay's own methods, such as calls() or on_call(), without a deadlock.
        CallHandler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before the handler runs, so the handler already finds its own call in
            // calls(). Refused requests do not get this far.
            calls.push_back(call);
            if (auto found = handlers.find(call.path); found != handlers.end())
                handler = found->second;
        }
        // The decrypted payload follows, so a run by hand (or an end-to-end test) sees what the relay got.
        note(fmt::format("accepted {} {} {} {}", call.signed_call ? "signed" : "unauthenticated", request.method,
                         request.path, call.plaintext));
        return handler ? handler(call) : default_answer(call);
    }
};

FakeRelay::FakeRelay(FakeRelayOptions options)
    : state_(std::make_shared<State>()), server_(http::ServerOptions{.port = options.port}) {
    // The port was read in the initializer list, before this move empties the parameter. Options
    // and address must be in place before the fallback is set, since handling a request needs
    // them.
    state_->options = std::move(options);
    state_->base_url = server_.base_url();
    server_.set_fallback([this](const RecordedRequest& request) { return handle(request); });
    if (state_->options.control_routes)
        serve_control_routes();
}

void FakeRelay::serve_control_routes() {
    // Each control route names the path whose replies it holds.
    auto on_path = [](auto body) {
        // Wraps a route so that a missing or empty "path" is answered with 400 and the body can
        // count on having one.
        return [body](const RecordedRequest& request) {
            auto path = request.query_param("path");
            if (!path || path->empty())
                return Reply::json(400, json{{"error", "path missing"}});
            return body(request, *path);
        };
    };
    // Counts after the action has been done, so the caller sees what is still waiting.
    auto held_reply = [this](std::string_view path) { return Reply::json(200, json{{"held", held_count(path)}}); };
    server_.on("POST", "/fake-control/hold",
               on_path([this, held_reply](const RecordedRequest&, const std::string& path) {
                   hold_each(path);
                   return held_reply(path);
               }));
    server_.on("POST", "/fake-control/release",
               on_path([this, held_reply](const RecordedRequest& request, const std::string& path) {
                   auto count_text = request.query_param("count");
                   // Without a count, everything waiting is let go and holding ends. With one,
                   // that many of the oldest go and later replies are still held: three waiting
                   // and count=2 answers {"held": 1}.
                   if (!count_text) {
                       stop_holding(path);
                       return held_reply(path);
                   }
                   auto count = core::parse_unsigned_decimal<std::size_t>(*count_text);
                   if (!count)
                       return Reply::json(400, json{{"error", "count is not a number"}});
                   release_held(path, *count);
                   return held_reply(path);
               }));
    server_.on("GET", "/fake-control/held",
               on_path([held_reply](const RecordedRequest&, const std::string& path) { return held_reply(path); }));
    server_.on("POST", "/fake-control/fail", on_path([this](const RecordedRequest& request, const std::string& path) {
                   auto how = request.query_param("how").value_or("");
                   auto fault = how == "hang-up"        ? std::optional(RouteFault::HangUp)
                                : how == "gateway-page" ? std::optional(RouteFault::GatewayPage)
                                                        : std::nullopt;
                   // An unknown or missing "how" changes nothing, so a typing error in a test
                   // shows up as a 400 and not as a route that works.
                   if (!fault)
                       return Reply::json(400, json{{"error", "how is neither hang-up nor gateway-page"}});
                   fail_route(path, *fault);
                   return Reply::json(200, json{{"failing", how}});
               }));
    server_.on("POST", "/fake-control/mend", on_path([this](const RecordedRequest&, const std::string& path) {
                   mend_route(path);
                   return Reply::json(200, json{{"failing", nullptr}});
               }));
}

FakeRelay::~FakeRelay() {
    // Stopped before the members are destroyed, because the server's handler uses this object and
    // its state.
    server_.stop();
}

const ScriptService& FakeRelay::script_service() const {
    return state_->script;
}

std::string FakeRelay::base_url() const {
    return server_.base_url();
}

Reply FakeRelay::handle(const RecordedRequest& request) {
    // Copied out so that the lock is free for the log call. A failing route is not processed at
    // all: it adds nothing to calls() or rejections() and is not held.
    std::optional<RouteFault> fault;
    {
        std::lock_guard lock(state_->mutex);
        if (auto found = state_->faults.find(request.path); found != state_->faults.end())
            fault = found->second;
    }
    if (fault) {
        state_->note(fmt::format("failed {} {} with {}", request.method, request.path,
                                 *fault == RouteFault::HangUp ? "hang-up" : "gateway-page"));
        return *fault == RouteFault::HangUp ? Reply::hang_up()
                                            : Reply::text(502, std::string(kGatewayPage), "text/html");
    }
    Reply reply = request.method == "OPTIONS" ? cors_preflight_reply() : answer(request);
    allow_any_origin(reply);
    // Taken only now because answer() locks the mutex itself. The request has been fully processed
    // by this point, so a test sees the call in calls() while the client still waits for its
    // reply.
    std::lock_guard lock(state_->mutex);
    if (state_->holding_each.contains(request.path)) {
        test_support::Gate gate;
        // One copy of the gate is queued and one goes to the reply; release_held() opens the
        // queued copy, so copies must act as one gate. A preflight to the same path is held and
        // counted too.
        state_->waiting[request.path].push_back(gate);
        reply.held(gate);
    } else if (auto gate = state_->held.find(request.path); gate != state_->held.end()) {
        reply.held(gate->second);
    }
    return reply;
}

Reply FakeRelay::answer(const RecordedRequest& request) {
    State& state = *state_;
    // Turns either outcome of a protocol step into a reply, recording the refusal on the way.
    auto finish = [&](std::expected<Reply, Refusal> outcome) {
        return outcome ? std::move(*outcome) : state.refuse(request, outcome.error());
    };
    auto known_session = [&](std::string_view session_id) {
        std::lock_guard lock(state.mutex);
        return state.sessions.contains(std::string(session_id));
    };
    // The script service sees each request first. It is called without the mutex, which the
    // session lookup takes for itself.
    if (auto reply = state.script.answer(request, known_session))
        return std::move(*reply);
    if (request.method == "GET" && request.path == "/api/relay/public/protocol") {
        std::lock_guard lock(state.mutex);
        return Reply::json(200, state.protocol);
    }
    if (request.method == "GET" && request.path == "/api/relay/public/models") {
        std::lock_guard lock(state.mutex);
        auto type = request.query_param("type").value_or("");
        auto found = state.models.find(type);
        // An unknown or missing type is not an error and gets an empty list.
        return Reply::json(200, json{{"models", found == state.models.end() ? json::array() : json(found->second)}});
    }
    if (request.method == "GET" && request.path == "/api/relay/public/agent-output-type") {
        std::lock_guard lock(state.mutex);
        return Reply::json(200, state.agent_output_types);
    }
    if (request.method == "GET" && request.path == "/api/relay/public/prompt-base")
        return Reply::json(200, json{{"base_url", ""}});
    if (request.method == "GET" && request.path == "/api/relay/public/prompt-templates") {
        std::lock_guard lock(state.mutex);
        return Reply::json(200, state.agent_templates);
    }
    if (request.method == "GET" && request.path == "/api/relay/events")
        return state.push_stream(request.query_param("ticket").value_or(""));
    if (request.method == "GET" && request.path == "/api/relay/public/price-info")
        return Reply::json(200, json{{"brand", request.query_param("brand").value_or("")}, {"prices", json::object()}});
    // Tried after the public routes above, so those that depend on this relay's settings win.
    if (auto reply = public_route_reply(request, state.base_url))
        return std::move(*reply);
    const bool signed_get = request.method == "GET" && request.path.starts_with(kComfyDownloadPrefix);
    // An unknown route is a plain 404 and is not recorded as a rejection. The download prefix is
    // the one GET that goes on to the envelope checks.
    if (request.method != "POST" && !signed_get)
        return Reply::json(404, json{{"error", "not found"}});
    if (request.path == "/api/relay/challenge")
        return finish(state.key_agreement(request));
    if (request.path == "/api/relay/auth/login")
        return finish(state.login(request));
    if (request.path == "/api/relay/device-challenge")
        return finish(state.device_challenge(request));

    // This lenient parse only decides which channel the envelope belongs to. The open functions
    // read the body again with the strict rules.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("ciphertext"))
        return state.refuse(request, Refusal{400, "not an envelope"});
    // A POST chooses its channel by carrying a session signature or not. A download counts as
    // signed regardless, so one without a signature is refused by open_signed().
    const bool signed_call = signed_get || body.contains("session_signature");
    auto call = signed_call ? state.open_signed(request) : state.open_unauthenticated(request);
    if (!call)
        return state.refuse(request, call.error());
    return state.answer(request, std::move(*call));
}

void FakeRelay::on_call(std::string path, CallHandler handler) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier handler for the path. An empty handler brings the default answer back.
    state_->handlers[std::move(path)] = std::move(handler);
}

void FakeRelay::hold_replies(std::string path, test_support::Gate gate) {
    std::lock_guard lock(state_->mutex);
    // Applies to replies made from now on. Opening the gate lets go of all those that wait on it.
    state_->held.insert_or_assign(std::move(path), std::move(gate));
}

void FakeRelay::hold_each(std::string path) {
    std::lock_guard lock(state_->mutex);
    state_->holding_each.insert(std::move(path));
}

std::size_t FakeRelay::release_held(std::string_view path, std::size_t count) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->waiting.find(path);
    if (found == state_->waiting.end())
        return 0;
    std::size_t released = 0;
    // Opens the oldest first and returns how many there were to open: with three waiting and a
    // count of 5 it returns 3. The path stays held for later replies.
    for (auto& gates = found->second; released < count && !gates.empty(); ++released) {
        gates.front().open();
        gates.pop_front();
    }
    return released;
}

void FakeRelay::stop_holding(std::string_view path) {
    // The largest count means all of them. Called before the lock below is taken, since
    // release_held() locks the same mutex.
    release_held(path, std::numeric_limits<std::size_t>::max());
    std::lock_guard lock(state_->mutex);
    if (auto found = state_->holding_each.find(path); found != state_->holding_each.end())
        state_->holding_each.erase(found);
}

void FakeRelay::fail_route(std::string path, RouteFault fault) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier fault. It lasts for every request to the path until mend_route().
    state_->faults.insert_or_assign(std::move(path), fault);
}

void FakeRelay::mend_route(std::string_view path) {
    std::lock_guard lock(state_->mutex);
    // Mending a route that has no fault does nothing.
    if (auto found = state_->faults.find(path); found != state_->faults.end())
        state_->faults.erase(found);
}

std::size_t FakeRelay::held_count(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->waiting.find(path);
    // A path that was never held and one whose replies have all been released both give 0.
    return found == state_->waiting.end() ? 0 : found->second.size();
}

void FakeRelay::set_log(std::function<void(const std::string&)> log) {
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(log);
}

void FakeRelay::set_protocol(nlohmann::json capabilities) {
    std::lock_guard lock(state_->mutex);
    // Replaces the whole object and merges nothing: if "push" is left out, tickets and the event
    // stream answer 501.
    state_->protocol = std::move(capabilities);
}

void FakeRelay::set_agent_templates(nlohmann::json templates, nlohmann::json output_types) {
    // Both change under one lock, so a request never meets the new templates with the old output
    // types still being written.
    std::lock_guard lock(state_->mutex);
    state_->agent_templates = std::move(templates);
    state_->agent_output_types = std::move(output_types);
}

void FakeRelay::set_push_stream(std::vector<std::string> pieces) {
    std::lock_guard lock(state_->mutex);
    state_->push_pieces = std::move(pieces);
}

void FakeRelay::set_public_models(std::string type, std::vector<std::string> models) {
    std::lock_guard lock(state_->mutex);
    state_->models[std::move(type)] = std::move(models);
}

void FakeRelay::expire_device_challenges() {
    std::lock_guard lock(state_->mutex);
    for (auto& [device, list] : state_->challenges) {
        // Marked and not erased. Challenges issued later are valid, and sessions and transport
        // keys stay, so a client recovers by asking for a new challenge.
        for (auto& challenge : list)
            challenge.valid = false;
    }
}

void FakeRelay::end_session(std::string_view session_id) {
    std::lock_guard lock(state_->mutex);
    // The device keeps its transport key, so its next signed call still decrypts and is then
    // refused as an unknown session.
    state_->sessions.erase(std::string(session_id));
}

std::vector<RelayCall> FakeRelay::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<RelayCall> FakeRelay::calls_to(std::string_view path) const {
    std::vector<RelayCall> out;
    // calls() returns a copy that lives as long as the loop, so moving out of it leaves the
    // recorded calls untouched.
    for (auto& call : calls()) {
        if (call.path == path)
            out.push_back(std::move(call));
    }
    return out;
}

// GoogleTest finds this by name and prints the path and reason in a failed assertion instead of
// raw bytes.
void PrintTo(const Rejection& rejection, std::ostream* out) {
    *out << rejection.path << " refused: " << rejection.reason;
}

std::vector<Rejection> FakeRelay::rejections() const {
    std::lock_guard lock(state_->mutex);
    return state_->rejections;
}

std::optional<FakeSession> FakeRelay::session(std::string_view session_id) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->sessions.find(std::string(session_id));
    if (found == state_->sessions.end())
        return std::nullopt;
    // A copy, which stays usable after the session ends.
    return found->second;
}

std::optional<Bytes> FakeRelay::transport_key(std::string_view device_id) const {
    std::lock_guard lock(state_->mutex);
    // Filled by a login request that opened a handshake; a key agreement alone leaves nothing
    // here.
    auto found = state_->transport_keys.find(std::string(device_id));
    if (found == state_->transport_keys.end())
        return std::nullopt;
    return found->second;
}

std::size_t FakeRelay::device_challenges_issued() const {
    std::lock_guard lock(state_->mutex);
    // Counts every challenge ever issued, so expiring them does not lower it. A test can compare
    // two readings to see whether the client used its cache.
    return state_->device_challenges_issued;
}

std::size_t FakeRelay::handshakes() const {
    std::lock_guard lock(state_->mutex);
    // Counts completed key agreements, including those whose handshake was used or pushed out of
    // the queue.
    return state_->handshakes;
}

}  // namespace fakes
