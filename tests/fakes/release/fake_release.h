// A release server for the updater's tests: manifests and their detached signatures at the addresses the
// program asks for ("/updates/{brand}/latest-{channel}.json" and ".sig"), with the charsets, statuses and
// redirects a test scripts through server(). Signatures are compact JSON Web Signatures made straight on
// OpenSSL from an RSA key pair the test generates, so the program's own check is what gets tested.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/loopback_server.h"

namespace fakes {

// An RSA key pair that signs release manifests.
class ReleaseKey {
  public:
    enum class Scheme { RS256, RS512, PS256 };

    explicit ReleaseKey(int bits = 2048);
    // The public half as one PEM block of type PUBLIC KEY, with a line break after the end marker.
    std::string public_pem() const;
    // "{header}.{payload}.{signature}", each part unpadded base64url, signed with the scheme's algorithm
    // (whatever the header names).
    std::string sign_token(std::string_view header_json, std::string_view payload_json,
                           Scheme scheme = Scheme::RS256) const;
    // The token the publisher makes: header {"alg":"RS256","typ":"JWT"}, payload {"manifest_sha256": the
    // lower-case digest of the manifest bytes}.
    std::string manifest_token(std::string_view manifest) const;

  private:
    std::shared_ptr<EVP_PKEY> key_;
};

// Unpadded base64url of the bytes (on OpenSSL), and the lower-case SHA-256 of the bytes.
std::string base64url(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

class FakeReleaseServer {
  public:
    FakeReleaseServer();

    // The manifest base address: the server's address followed by "/updates".
    std::string base_url() const;
    static std::string manifest_path(std::string_view brand, std::string_view channel);

    // Serves the manifest bytes as they are with the content type, and its signature by key().
    void publish(std::string_view brand, std::string_view channel, std::string manifest,
                 std::string content_type = "application/json");
    // Serves this signature text in place of the one publish() made.
    void publish_signature(std::string_view brand, std::string_view channel, std::string token);

    const ReleaseKey& key() const { return key_; }
    test_support::LoopbackServer& server() { return server_; }

  private:
    ReleaseKey key_;
    test_support::LoopbackServer server_;
};

}  // namespace fakes
