// The phone control page: one self-contained HTML document (inline style and script, no library), served
// unchanged at "/". The phone opens it from the QR code's address, which carries the pairing token.
#pragma once

#include <string_view>

namespace phone_pilot {

std::string_view phone_control_page();

}  // namespace phone_pilot
