// The page side of browser mode: a small script that gives the page API its transport over HTTP (calls
// posted, their replies and the events on one event stream a browser's pages share through a shared
// worker), and the rule that puts it into served pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw::browser {

// Path prefix of the bridge's own routes; no embedded file lives below it.
inline constexpr std::string_view kBridgePrefix = "/__tarnis__/";
// Local files for the pages (what the asset scheme serves in a window): this prefix, then the
// percent-encoded path. The page API's file-source conversion builds these addresses.
inline constexpr std::string_view kAssetRoute = "/__tarnis__/asset/";

// Whether a window or web-view label is made of letters, digits, "-", "_", ":" and "/" only.
bool is_plain_label(std::string_view label);

// The script a page loads first: its labels and the asset route, the transport shim, then the page API scripts
// unchanged.
std::string page_bootstrap_script(std::string_view window_label, std::string_view webview_label,
                                  const std::vector<std::string>& page_scripts);

// The shared worker's script (/__tarnis__/channel-worker.js): the one event stream and the calls of every
// page of one browser.
std::string channel_worker_script();

// The page with a classic script element for the bootstrap script placed at the start of its head, so it
// runs before any of the page's own (module) scripts. The labels must be plain.
std::string inject_bootstrap(std::string_view html, std::string_view window_label, std::string_view webview_label);

// Whether a file is an HTML page by its opening (a document-type declaration or an <html> tag): the
// content-type rule also calls models and sky environments "text/html", and those must reach the page
// byte for byte.
bool is_html_page(std::string_view body);

}  // namespace fw::browser
