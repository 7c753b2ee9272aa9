// What the phone opens: the pairing token and the URLs that carry it, one per local-network address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_adapters.h"

namespace phone_pilot {

inline constexpr std::uint16_t kDefaultPilotPort = 1421;

// 24 fresh random bytes as 32 characters of unpadded base64url; made anew at every start.
std::string generate_pairing_token();

// "?token=" and the token; the token's alphabet needs no escaping.
std::string pairing_query(std::string_view token);

// The IPv4 addresses in the given order, without loopback (127/8) and link-local (169.254/16) ones; the
// same address on two adapters stays twice. Adapter names play no part.
std::vector<std::string> lan_ipv4_addresses(const std::vector<platform::AdapterAddress>& addresses);

// "https://{address}:{port}/{query}" for each address, in order.
std::vector<std::string> pilot_urls(const std::vector<std::string>& addresses, std::uint16_t port,
                                    std::string_view query);

// The URL to show: the first of `urls`, or the loopback one when the computer has no local-network address.
std::string main_pilot_url(const std::vector<std::string>& urls, std::uint16_t port, std::string_view query);

}  // namespace phone_pilot
