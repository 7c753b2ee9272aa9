// The relay base address the program was built for: an https origin without path or trailing slash
// (plain http only for a loopback host). It is held by one unit of its own, generated from
// built_in_relay.cpp.in: the try-out program is this program with that one unit built for the fake
// relay on this machine instead (try_relay.cpp.in).
#pragma once

#include <string_view>

namespace relay {

std::string_view built_in_relay_url();

}  // namespace relay
