// Emitting an event whose payload is already written as JSON text: for payloads whose member order is part
// of their form, which a generic JSON value (members sorted by name) would lose.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"

namespace fw {

// As AppHandle::emit, to every web view.
void emit_json_text(const AppHandle& app, std::string_view event, const std::string& payload_json);

}  // namespace fw
