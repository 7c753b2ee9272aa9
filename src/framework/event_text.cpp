/*
 * Passes JSON text through untouched; the empty label addresses every web view.
 */
#include "framework/event_text.h"

namespace fw {

void emit_json_text(const AppHandle& app, std::string_view event, const std::string& payload_json) {
    app.core()->backend->deliver_event("", event, payload_json);
}

}  // namespace fw
