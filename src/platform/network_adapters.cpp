/*
 * Walks the linked list from getifaddrs and copies each IPv4 or IPv6 node out as adapter name and
 * numeric text. An adapter with several addresses yields several entries.
 */
#include "platform/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>

#include "core/os_error.h"

namespace platform {

Result<std::vector<AdapterAddress>> list_adapter_addresses() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return std::unexpected(os_error_text(errno));
    // Frees the whole list on every way out; names and addresses point into it, so the results
    // hold copies.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
    std::vector<AdapterAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null pointer here, so this test must
        // precede reading the family.
        if (!entry->ifa_addr)
            continue;
        // Sized for the longer IPv6 form, so it fits both families.
        char text[INET6_ADDRSTRLEN] = {};
        AdapterAddress address{.adapter = entry->ifa_name ? entry->ifa_name : ""};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
            address.family = AddressFamily::Ipv4;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
            address.family = AddressFamily::Ipv6;
        } else {
            continue;
        }
        address.address = text;
        addresses.push_back(std::move(address));
    }
    return addresses;
}

}  // namespace platform
