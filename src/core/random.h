// Fresh bytes from the system's cryptographic random source, for keys, nonces, tokens and
// identifiers alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace core {

// The system's random source failed. Nothing sensible can go on without randomness, so this is
// not an error value: it ends the task that asked (or, at start-up, the process).
struct RandomSourceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `count` bytes from the system's cryptographic random source; throws RandomSourceFailure with
// "Error: {reason}" when the source fails. Safe on any thread.
std::vector<std::uint8_t> random_bytes(std::size_t count);

}  // namespace core
