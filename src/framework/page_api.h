// The page side of the framework (page_api.js, linked in at build time) and the scripts the back ends
// put into pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The page API script itself.
std::string_view page_api_script();

// What a frame gets at document start: its web view's labels and, for a frame of the program's own origin
// in the real window, the key its script messages carry and the bases of its players' file addresses (one
// per media server port); then the page API.
// `most_file_bytes`: the largest file its calls may carry to a command in parts (invoke_parts.h), for a frame
// that sends parts.
std::string page_script_for(std::string_view window_label, std::string_view webview_label,
                            std::string_view ipc_key = {}, const std::vector<std::string>& media_bases = {},
                            std::optional<std::uint64_t> most_file_bytes = std::nullopt);

// A script that hands an event to the page's listeners; `payload_json` is one JSON value.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

}  // namespace fw
