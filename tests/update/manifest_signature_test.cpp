// The manifest's detached signature against keys the test makes: which tokens are accepted, and the
// one text each refusal gives.
#include "relay/manifest_signature.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <cctype>

#include "fakes/release/fake_release.h"

namespace {

using fakes::ReleaseKey;

// Tokens sign a digest of these exact bytes, computed at run time, so this text can be edited
// without updating a stored hash, but a test must pass it on unchanged to be accepted.
const std::string kManifest = R"({"version":"1.2.0","platforms":{}})";
const std::string kHeader = R"({"alg":"RS256","typ":"JWT"})";

// The key is built on the first call and kept for the whole process, so a token and a PEM fetched
// in separate calls, or in separate tests, still belong to the same pair.
const ReleaseKey& first_key() {
    static const ReleaseKey key;
    return key;
}
// This static is separate from the one in first_key, and the tests need the two pairs to differ: a
// token from here must fail against the first key's PEM.
const ReleaseKey& second_key() {
    static const ReleaseKey key;
    return key;
}

// The text goes between the braces as it is, so the caller supplies valid JSON, quotes included.
// Several members can be passed at once if they are already joined by commas, as the expired-claim
// case does.
std::string payload_with(std::string_view member) {
    return "{" + std::string(member) + "}";
}

std::string digest_payload() {
    return payload_with(R"("manifest_sha256":")" + fakes::sha256_hex(kManifest) + "\"");
}

std::string outcome(const Status& status) {
    return status ? "ok" : status.error();
}

// The refusal up to its ": ", so the key reader's and verifier's own wording stays free; "ok" on success.
std::string kind_of(const Status& status) {
    auto text = outcome(status);
    // When the text has no ": ", find returns npos and substr keeps the whole of it, so "ok" and
    // refusals without detail come through uncut; "A: b" becomes "A".
    return text.substr(0, text.find(": "));
}

// Builds a token whose MAC is correct for the given secret. With the public PEM as secret, a
// verifier that let the header pick the algorithm and reused its key text for HMAC would accept
// it, so the refusal shows that the algorithm is fixed.
std::string hs256_token(std::string_view secret) {
    std::string signed_text = fakes::base64url(R"({"alg":"HS256"})") + "." + fakes::base64url(digest_payload());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The buffer fits the largest digest OpenSSL has; HMAC stores the real size in length, 32 for
    // SHA-256, and only that many bytes are encoded below.
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), mac, &length);
    return signed_text + "." + fakes::base64url(std::string(reinterpret_cast<char*>(mac), length));
}

}  // namespace

TEST(ManifestSignature, TokensAgainstOneKey) {
    const auto& key = first_key();
    const std::string pem = key.public_pem();
    const std::string upper_digest = [] {
        auto digest = fakes::sha256_hex(kManifest);
        for (char& c : digest)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return digest;
    }();
    struct Case {
        const char* name;
        std::string token;
        std::string manifest;
        std::string expected;  // "ok", or the refusal up to its ": "
    };
    // The cases refused for their digest carry a good RS256 signature, so they get past the
    // signature check and show the later messages. The rest break the token's shape, algorithm or
    // signer and share one refusal. The "none" token ends in a dot, giving it three parts with an
    // empty signature, while "two parts" lacks the third altogether.
    const Case cases[] = {
        {"valid", key.manifest_token(kManifest), kManifest, "ok"},
        {"expired claim has no effect",
         key.sign_token(kHeader, payload_with(R"("exp":1,"nbf":9999999999,"manifest_sha256":")" +
                                              fakes::sha256_hex(kManifest) + "\"")),
         kManifest, "ok"},
        {"extra header members", key.sign_token(R"({"typ":"JWT","kid":"k1","alg":"RS256"})", digest_payload()),
         kManifest, "ok"},
        {"one changed byte", key.manifest_token(kManifest), kManifest + " ", "清单内容与签名不符（可能被篡改）"},
        {"upper-case digest", key.sign_token(kHeader, payload_with(R"("manifest_sha256":")" + upper_digest + "\"")),
         kManifest, "清单内容与签名不符（可能被篡改）"},
        {"digest as a number", key.sign_token(kHeader, payload_with(R"("manifest_sha256":12)")), kManifest,
         "清单签名里没有 manifest_sha256"},
        {"no digest", key.sign_token(kHeader, "{}"), kManifest, "清单签名里没有 manifest_sha256"},
        {"trailing line feed", key.manifest_token(kManifest) + "\n", kManifest, "清单签名验证失败"},
        {"padded part", key.manifest_token(kManifest) + "=", kManifest, "清单签名验证失败"},
        {"RS512", key.sign_token(R"({"alg":"RS512"})", digest_payload(), ReleaseKey::Scheme::RS512), kManifest,
         "清单签名验证失败"},
        {"PS256", key.sign_token(R"({"alg":"PS256"})", digest_payload(), ReleaseKey::Scheme::PS256), kManifest,
         "清单签名验证失败"},
        {"PSS signature under an RS256 header", key.sign_token(kHeader, digest_payload(), ReleaseKey::Scheme::PS256),
         kManifest, "清单签名验证失败"},
        {"HS256 keyed with the public key", hs256_token(pem), kManifest, "清单签名验证失败"},
        {"none", fakes::base64url(R"({"alg":"none"})") + "." + fakes::base64url(digest_payload()) + ".", kManifest,
         "清单签名验证失败"},
        {"no alg", key.sign_token(R"({"typ":"JWT"})", digest_payload()), kManifest, "清单签名验证失败"},
        {"payload not an object", key.sign_token(kHeader, R"(["manifest_sha256"])"), kManifest, "清单签名验证失败"},
        {"two parts", fakes::base64url(kHeader) + "." + fakes::base64url(digest_payload()), kManifest,
         "清单签名验证失败"},
        {"four parts", key.manifest_token(kManifest) + ".x", kManifest, "清单签名验证失败"},
        {"signed by another key", second_key().manifest_token(kManifest), kManifest, "清单签名验证失败"},
        {"empty", "", kManifest, "清单签名验证失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = relay::verify_manifest_with_key(c.manifest, c.token, pem);
        // Only the kind is compared, but a failure prints the full text, with the verifier's own
        // detail.
        EXPECT_EQ(kind_of(status), c.expected) << outcome(status);
    }
}

TEST(ManifestSignature, TrustedKeyText) {
    const std::string first = first_key().public_pem();
    const std::string second = second_key().public_pem();
    // The input puts junk before the first block, a blank line between the blocks and a begin
    // marker with no end after them. None of these may add a key or spoil the two whole ones.
    auto keys = relay::trusted_public_keys("junk\n" + first + "\n" + second + "-----BEGIN PUBLIC KEY-----\nhalf");
    ASSERT_TRUE(keys) << keys.error();
    // The size must be asserted, not just expected, because the lines below index both elements.
    ASSERT_EQ(keys->size(), 2u);
    // Each block runs from its begin marker to the end of its end marker, without the line break.
    EXPECT_EQ((*keys)[0], first.substr(0, first.size() - 1));
    EXPECT_EQ((*keys)[1], second.substr(0, second.size() - 1));

    EXPECT_EQ(relay::trusted_public_keys("no keys here").error(), "内置公钥文件里没有可用的 PEM 块");
    // A readable key does not outweigh the placeholder: the mere presence of that text refuses the
    // whole input.
    EXPECT_EQ(relay::trusted_public_keys(first + "PLACEHOLDER-NOT-A-REAL-KEY").error(),
              "程序未内置更新签名公钥（仍是占位符）——打包前须放入服务器公钥");
    // The program as built holds the placeholder until a deployment puts its key in.
    EXPECT_EQ(relay::trusted_public_keys().error(), relay::kNoUpdateKeyMessage);
}

TEST(ManifestSignature, KeysTriedInOrderAndTheLastErrorReported) {
    const std::string first = first_key().public_pem();
    const std::string second = second_key().public_pem();
    // Each PEM ends in a line feed, so plain joining keeps the markers on lines of their own.
    const std::string both = first + second;
    // The first key fails on this token, so success here proves that a failure moves on to the
    // next key instead of ending the search.
    EXPECT_EQ(outcome(relay::verify_signed_manifest(kManifest, second_key().manifest_token(kManifest), both)), "ok");
    EXPECT_EQ(outcome(relay::verify_signed_manifest(kManifest, first_key().manifest_token(kManifest), both)), "ok");

    // Neither key signed it: the second key's error is the one reported.
    const ReleaseKey stranger;
    EXPECT_EQ(kind_of(relay::verify_signed_manifest(kManifest, stranger.manifest_token(kManifest), both)),
              "清单签名验证失败");
    // A broken second key reports its own error even though the first one was readable.
    const std::string broken = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----";
    EXPECT_EQ(kind_of(relay::verify_signed_manifest(kManifest, stranger.manifest_token(kManifest), first + broken)),
              "清单签名公钥无效");
    // The placeholder refuses before any token is looked at, even next to a valid block.
    EXPECT_EQ(outcome(relay::verify_signed_manifest(kManifest, first_key().manifest_token(kManifest),
                                                    first + "PLACEHOLDER-NOT-A-REAL-KEY")),
              relay::kNoUpdateKeyMessage);
}

// An EC key in a well-formed PEM block parses as a public key, so the refusal must come from its
// type. The expected text blames the key, not the signature.
TEST(ManifestSignature, KeyThatIsNotRsaIsRefused) {
    EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(made, nullptr);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(made, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), ec.get()), 1);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero and is freed with
    // the BIO, so the text is copied out by length.
    long length = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<std::size_t>(length));
    EXPECT_EQ(kind_of(relay::verify_manifest_with_key(kManifest, first_key().manifest_token(kManifest), pem)),
              "清单签名公钥无效");
}
