// SHA-256 on OpenSSL: of a whole byte string at once, or fed piece by piece as a file is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes) {
        update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // The digest of everything fed so far; the hasher is spent afterwards.
    Sha256Digest finish();

  private:
    struct ContextFree {
        void operator()(void* context) const;
    };
    std::unique_ptr<void, ContextFree> context_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The digest of everything left to read from an open descriptor, as 64 lower-case hexadecimal digits,
// read in 64 KiB pieces; the error is the system's text for a failed read.
Result<std::string> sha256_hex_of_fd(int fd);
