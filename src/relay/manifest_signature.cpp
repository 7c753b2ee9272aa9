/*
 * Decides whether a manifest is vouched for by one of the RSA keys in a key text. The key text is
 * cut into PEM blocks, and each block is parsed and tried in turn until one accepts the token. The
 * proof is indirect: the signature covers only the token's own text, the token's payload names a
 * SHA-256 digest, and that digest is compared with one computed over the manifest bytes. Both
 * links must hold, so a valid token for another manifest fails at the digest. Failures come back
 * as error texts, and nothing is kept between calls.
 */
#include "relay/manifest_signature.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "core/base64.h"
#include "core/json/parse.h"
#include "core/sha256.h"

namespace relay {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr std::string_view kBeginMarker = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEndMarker = "-----END PUBLIC KEY-----";

// The reason of OpenSSL's latest error on this thread (or the fallback), leaving the queue empty.
std::string openssl_reason(std::string_view fallback) {
    unsigned long code = ERR_peek_last_error();
    // A zero code means the queue was empty, and a nonzero code may still have no reason text;
    // both cases end in the fallback.
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? std::string(reason) : std::string(fallback);
}

Result<PKey> read_rsa_public_key(std::string_view pem) {
    // The BIO reads the caller's bytes in place, so `pem` must stay alive until the key is parsed.
    // The explicit length matters because a string_view need not end in a zero byte.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio)
        return std::unexpected(openssl_reason("out of memory"));
    PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        return std::unexpected(openssl_reason("not a PEM public key"));
    // The PEM reader accepts public keys of other kinds too, such as elliptic curve keys, so the
    // type is checked here before the key can reach the RS256 check.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return std::unexpected(std::string("not an RSA key"));
    return key;
}

Result<json::Value> decode_json_part(std::string_view part, std::string_view name) {
    // `name` only labels the errors: a bad first part of the token reads "header base64url: ..."
    // or "header JSON: ...", depending on the step that failed.
    auto bytes = TRY(map_error(base64url_decode(part), prefix(fmt::format("{} base64url: ", name))));
    std::string text(bytes.begin(), bytes.end());
    return map_error(json::parse(text), prefix(fmt::format("{} JSON: ", name)));
}

bool rs256_verifies(EVP_PKEY* key, std::string_view signed_text, std::span<const std::uint8_t> signature) {
    MdCtx context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Both calls are compared with 1 because EVP_DigestVerify can also return a negative number on
    // an error, which would count as true in a plain condition. With no padding set, an RSA key
    // uses PKCS #1 v1.5, which is what RS256 means.
    bool ok = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                               reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size()) == 1;
    // A failed check leaves entries in this thread's OpenSSL queue; without this, a later
    // openssl_reason could report them for an unrelated failure.
    ERR_clear_error();
    return ok;
}

// The token's payload once its header names RS256 and its signature verifies under the key. The checks
// run in the order that rejects a forged or downgraded token before anything of its payload is read.
Result<json::Value> verify_token(std::string_view token, EVP_PKEY* key) {
    auto first_dot = token.find('.');
    // When there is no first dot, npos is passed on as it is, since npos + 1 would wrap to 0 and
    // search from the start. For "aa.bbb.c" the dots are at 2 and 6, so the parts are substr(0,
    // 2), substr(3, 3) and substr(7).
    auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
        return std::unexpected(std::string("the token does not have three parts"));
    auto header_part = token.substr(0, first_dot);
    auto payload_part = token.substr(first_dot + 1, second_dot - first_dot - 1);
    auto signature_part = token.substr(second_dot + 1);

    auto header = TRY(decode_json_part(header_part, "header"));
    if (!header.is_object())
        return std::unexpected(std::string("the header is not a JSON object"));
    auto alg = header.find("alg");
    if (alg == header.end() || !alg->is_string())
        return std::unexpected(std::string("the header has no alg"));
    // The comparison is exact, so "none", "HS256" and even "rs256" are refused. The token can't
    // choose how it is checked.
    if (alg->get_ref<const std::string&>() != "RS256")
        return std::unexpected(fmt::format("algorithm {} is not accepted", alg->get_ref<const std::string&>()));

    auto signature = TRY(map_error(base64url_decode(signature_part), prefix("signature base64url: ")));
    // The signed text is the first two parts still encoded, with the dot between them ("aa.bbb" of
    // "aa.bbb.c"). Decoding and writing the JSON again could change bytes and break the signature.
    if (!rs256_verifies(key, token.substr(0, second_dot), signature))
        return std::unexpected(std::string("the signature does not verify"));

    auto payload = TRY(decode_json_part(payload_part, "payload"));
    if (!payload.is_object())
        return std::unexpected(std::string("the payload is not a JSON object"));
    return payload;
}

}  // namespace

Result<std::vector<std::string>> trusted_public_keys(std::string_view key_text) {
    if (key_text.find(kUpdateKeyPlaceholder) != std::string_view::npos)
        return std::unexpected(std::string(kNoUpdateKeyMessage));
    std::vector<std::string> keys;
    std::size_t at = 0;
    while (true) {
        auto begin = key_text.find(kBeginMarker, at);
        if (begin == std::string_view::npos)
            break;
        // The search starts at the begin marker, so a stray end marker before it is passed over. A
        // begin marker with no end marker after it stops the scan, but the blocks already
        // collected are kept.
        auto end = key_text.find(kEndMarker, begin);
        if (end == std::string_view::npos)
            break;
        at = end + kEndMarker.size();
        keys.emplace_back(key_text.substr(begin, at - begin));
    }
    if (keys.empty())
        return std::unexpected(std::string("内置公钥文件里没有可用的 PEM 块"));
    return keys;
}

Status verify_manifest_with_key(std::string_view manifest, std::string_view signature, std::string_view key_pem) {
    auto key = TRY(map_error(read_rsa_public_key(key_pem), prefix("清单签名公钥无效: ")));
    auto payload = TRY(map_error(verify_token(signature, key.get()), prefix("清单签名验证失败: ")));
    auto digest = payload.find("manifest_sha256");
    if (digest == payload.end() || !digest->is_string())
        return std::unexpected(std::string("清单签名里没有 manifest_sha256"));
    // Byte for byte: the signer writes lower-case digits, and anything else is not what was signed.
    if (digest->get_ref<const std::string&>() != sha256_hex(manifest))
        return std::unexpected(std::string("清单内容与签名不符（可能被篡改）"));
    return {};
}

Status verify_signed_manifest(std::string_view manifest, std::string_view signature, std::string_view key_text) {
    auto keys = TRY(trusted_public_keys(key_text));
    // A default Status is a success, so returning it untouched would accept any manifest. That
    // can't happen because trusted_public_keys gives an error instead of an empty list, so the
    // loop runs at least once and sets it.
    Status outcome;
    for (const auto& key : keys) {
        outcome = verify_manifest_with_key(manifest, signature, key);
        if (outcome)
            return outcome;
    }
    return outcome;
}

}  // namespace relay
