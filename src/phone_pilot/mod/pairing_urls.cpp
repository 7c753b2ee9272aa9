/*
 * Builds what a phone opens to pair: a fresh token becomes a query string, adapter addresses are
 * filtered to IPv4 ones, and address, port and query are joined into https URLs. Nothing is stored
 * here, so the caller must carry the token, port and query from one call to the next.
 */
#include "phone_pilot/mod/pairing_urls.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include "core/base64.h"
#include "core/random.h"

namespace phone_pilot {

namespace {
// A multiple of 3, so Base64 ends on a full group: 24 / 3 * 4 = 32 characters.
constexpr std::size_t kTokenBytes = 24;
}  // namespace

std::string generate_pairing_token() {
    return base64url_encode(core::random_bytes(kTokenBytes));
}

std::string pairing_query(std::string_view token) {
    return fmt::format("?token={}", token);
}

std::vector<std::string> lan_ipv4_addresses(const std::vector<platform::AdapterAddress>& addresses) {
    std::vector<std::string> kept;
    for (const auto& entry : addresses) {
        in_addr parsed{};
        if (entry.family != platform::AddressFamily::Ipv4 || ::inet_pton(AF_INET, entry.address.c_str(), &parsed) != 1)
            continue;
        const auto* octets = reinterpret_cast<const unsigned char*>(&parsed.s_addr);
        bool loopback = octets[0] == 127;
        bool link_local = octets[0] == 169 && octets[1] == 254;
        if (!loopback && !link_local)
            kept.push_back(entry.address);
    }
    return kept;
}

std::vector<std::string> pilot_urls(const std::vector<std::string>& addresses, std::uint16_t port,
                                    std::string_view query) {
    std::vector<std::string> urls;
    urls.reserve(addresses.size());
    for (const auto& address : addresses)
        urls.push_back(fmt::format("https://{}:{}/{}", address, port, query));
    return urls;
}

std::string main_pilot_url(const std::vector<std::string>& urls, std::uint16_t port, std::string_view query) {
    if (!urls.empty())
        return urls.front();
    return fmt::format("https://127.0.0.1:{}/{}", port, query);
}

}  // namespace phone_pilot
