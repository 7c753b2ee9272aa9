// The computer's network adapters and their unicast addresses, as the system lists them (getifaddrs).
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

enum class AddressFamily { Ipv4, Ipv6 };

struct AdapterAddress {
    std::string adapter;
    AddressFamily family = AddressFamily::Ipv4;
    std::string address;  // numeric text: dotted decimal, or the IPv6 text form
};

// Every IPv4 and IPv6 address of every adapter, in the system's order; other families are skipped.
// Fails with the system's error text when the list cannot be read.
Result<std::vector<AdapterAddress>> list_adapter_addresses();

}  // namespace platform
