/*
 * Signs compact three-part tokens with an in-memory RSA key and serves them from a loopback server
 * beside the manifests they cover. Publishing hashes the manifest, wraps the digest in a JSON
 * payload, signs that and registers two GET routes, one for the manifest and one for its token.
 * Both routes derive from the same path builder, which keeps the pair together. OpenSSL failures
 * surface as exceptions through require().
 */
#include "fakes/release/fake_release.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "fakes/relay/fake_crypto.h"

namespace fakes {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("fake release key: ") + what);
}

}  // namespace

std::string base64url(std::string_view bytes) {
    std::string text = crypto::base64(crypto::view(bytes));
    // The single byte "M" encodes as "TQ==" and leaves as "TQ". The empty check comes first
    // because back() on an empty string is undefined.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    require(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1, "digest");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xA7 gives index 10, then 7, so "a7".
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

ReleaseKey::ReleaseKey(int bits) {
    EVP_PKEY* made = EVP_RSA_gen(static_cast<unsigned int>(bits));
    require(made != nullptr, "generate");
    // The deleter is handed over explicitly because EVP_PKEY is an opaque type that plain delete
    // cannot free. Copies of a ReleaseKey share this one key.
    key_.reset(made, EVP_PKEY_free);
}

std::string ReleaseKey::public_pem() const {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    require(bio && PEM_write_bio_PUBKEY(bio.get(), key_.get()) == 1, "write PEM");
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, which has no terminating null, so the text is
    // copied by length while the BIO still lives.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string ReleaseKey::sign_token(std::string_view header_json, std::string_view payload_json, Scheme scheme) const {
    // The signature covers the encoded text with its dot, not the raw JSON.
    const std::string signed_text = base64url(header_json) + "." + base64url(payload_json);
    MdCtx context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Set by the init call and owned by the digest context, so it is not freed here.
    EVP_PKEY_CTX* key_context = nullptr;
    const EVP_MD* digest = scheme == Scheme::RS512 ? EVP_sha512() : EVP_sha256();
    require(context && EVP_DigestSignInit(context.get(), &key_context, digest, nullptr, key_.get()) == 1, "init");
    // RSA signing defaults to PKCS#1 v1.5 padding, so PSS has to be chosen after init and before
    // signing.
    if (scheme == Scheme::PS256) {
        require(EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_DIGEST) == 1,
                "PSS");
    }
    std::size_t length = 0;
    const auto* message = reinterpret_cast<const unsigned char*>(signed_text.data());
    // With a null buffer this only reports the size needed, 256 bytes for a 2048-bit key.
    require(EVP_DigestSign(context.get(), nullptr, &length, message, signed_text.size()) == 1, "size");
    std::string signature(length, '\0');
    require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, message,
                           signed_text.size()) == 1,
            "sign");
    signature.resize(length);
    return signed_text + "." + base64url(signature);
}

std::string ReleaseKey::manifest_token(std::string_view manifest) const {
    return sign_token(R"({"alg":"RS256","typ":"JWT"})", R"({"manifest_sha256":")" + sha256_hex(manifest) + "\"}");
}

FakeReleaseServer::FakeReleaseServer() = default;

std::string FakeReleaseServer::base_url() const {
    return server_.url("/updates");
}

std::string FakeReleaseServer::manifest_path(std::string_view brand, std::string_view channel) {
    return "/updates/" + std::string(brand) + "/latest-" + std::string(channel) + ".json";
}

void FakeReleaseServer::publish(std::string_view brand, std::string_view channel, std::string manifest,
                                std::string content_type) {
    const std::string path = manifest_path(brand, channel);
    // The token must be made before the next statement moves the manifest away.
    publish_signature(brand, channel, key_.manifest_token(manifest));
    server_.on("GET", path, test_support::Reply::text(200, std::move(manifest), std::move(content_type)));
}

void FakeReleaseServer::publish_signature(std::string_view brand, std::string_view channel, std::string token) {
    server_.on("GET", manifest_path(brand, channel) + ".sig",
               test_support::Reply::text(200, std::move(token), "application/jose"));
}

}  // namespace fakes
