/*
 * Fills a buffer from OpenSSL in as many calls as its int length needs; a failed call throws, so a
 * partly filled buffer never reaches the caller.
 */
#include "core/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <string>

namespace core {
namespace {

std::string random_source_reason() {
    unsigned long code = ERR_get_error();
    // The first queued error is the one reported; the others are dropped so that a later failure
    // on this thread does not show them.
    ERR_clear_error();
    if (code == 0)
        return "unknown OpenSSL failure";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t done = 0; done < count;) {
        // RAND_bytes takes an int length.
        int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1)
            throw RandomSourceFailure("Error: " + random_source_reason());
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

}  // namespace core
