/*
 * Wraps an OpenSSL digest context that the constructor sets up, update feeds and finish closes.
 * The free functions each run a hasher of their own through those steps, so calls share no state.
 * OpenSSL failures are thrown, while a failed read comes back as an error value.
 */
#include "core/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "core/hex.h"
#include "core/os_error.h"

namespace {

constexpr std::size_t kFdReadBytes = 64 * 1024;

EVP_MD_CTX* md_context(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

void Sha256::ContextFree::operator()(void* context) const {
    EVP_MD_CTX_free(md_context(context));
}

// OpenSSL fails here only when it cannot allocate, which the rest of the program treats alike.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // A throw here still frees the context, because context_ is already built by then.
    if (!context_ || EVP_DigestInit_ex(md_context(context_.get()), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 init failed");
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer; skipping it leaves the digest as it was.
    if (bytes.empty())
        return;
    if (EVP_DigestUpdate(md_context(context_.get()), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("sha256 update failed");
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(md_context(context_.get()), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("sha256 final failed");
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::string sha256_hex(std::string_view bytes) {
    return hex_encode(sha256(bytes));
}

// Reads from the descriptor's current offset and leaves it open for the caller.
Result<std::string> sha256_hex_of_fd(int fd) {
    Sha256 hasher;
    std::vector<std::uint8_t> buffer(kFdReadBytes);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read has taken no bytes, so trying again neither skips nor repeats any.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error_text(errno));
        if (n == 0)
            break;
        // Just the n bytes of this read: the rest of the buffer may hold bytes of an earlier one.
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    return hex_encode(hasher.finish());
}
