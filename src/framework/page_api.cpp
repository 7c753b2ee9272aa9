/*
 * Builds the JavaScript that is put into pages: the page API, embedded in the binary by the
 * assembler, behind a line of per-frame metadata, and small scripts that dispatch events to it.
 * Values pass through the JSON writer, which makes them valid script literals.
 */
#include "framework/page_api.h"

#include "core/json/write.h"
#include "framework/types.h"

// The script file is linked in as read-only data, ended by a NUL byte.
asm(".section .rodata.tarnis_page_api,\"a\",@progbits\n"
    ".global tarnis_page_api_begin\n"
    ".type tarnis_page_api_begin, @object\n"
    "tarnis_page_api_begin:\n"
    ".incbin \"" TARNIS_PAGE_API_JS
    "\"\n"
    ".global tarnis_page_api_end\n"
    ".type tarnis_page_api_end, @object\n"
    "tarnis_page_api_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char tarnis_page_api_begin[];
extern "C" const char tarnis_page_api_end[];

namespace fw {

// The length is the distance between the two symbols, which leaves out the closing NUL. The view
// points into the binary's own data, so it stays valid while the program runs.
std::string_view page_api_script() {
    return {tarnis_page_api_begin, static_cast<size_t>(tarnis_page_api_end - tarnis_page_api_begin)};
}

std::string page_script_for(std::string_view window_label, std::string_view webview_label, std::string_view ipc_key,
                            const std::vector<std::string>& media_bases, std::optional<std::uint64_t> most_file_bytes) {
    Json labels = {{"window", window_label}, {"webview", webview_label}};
    // Optional members are left out rather than sent empty, so a frame without a key has no ipcKey
    // at all.
    if (!ipc_key.empty())
        labels["ipcKey"] = ipc_key;
    if (!media_bases.empty())
        labels["mediaBases"] = media_bases;
    if (most_file_bytes)
        labels["mostFileBytes"] = *most_file_bytes;
    std::string script = "window.__TARNIS_METADATA__ = Object.freeze(" + json::to_compact(labels) + ");\n";
    script += page_api_script();
    return script;
}

// The event name is encoded here, but the payload is spliced in as it is and must already be valid
// JSON. A page without the internals object skips the call.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    std::string script = "window.__TARNIS_INTERNALS__ && window.__TARNIS_INTERNALS__.dispatchEvent(";
    script += json::to_compact(Json(std::string(event)));
    script += ", ";
    script += payload_json;
    script += ");";
    return script;
}

}  // namespace fw
