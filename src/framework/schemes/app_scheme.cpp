/*
 * Answers page requests from the embedded files. The address is reduced to a decoded path, the
 * path to a rooted key, and the key is looked up with up to three fallbacks. The key that matched
 * then decides whether the answer is treated as a page, with repaired UTF-8 and a content policy
 * carrying that page's script hashes.
 */
#include "framework/schemes/app_scheme.h"

#include "core/log.h"
#include "core/text.h"
#include "framework/schemes/content_type.h"

namespace fw {
namespace {

constexpr std::string_view kTarget = "framework::protocol";

// The request path of step one to five: no query or fragment, no trailing "/", percent-decoded,
// without its leading "/", and "index.html" for the empty path.
std::string request_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    if (url.size() >= kAppOrigin.size() && url.starts_with(kAppOrigin))
        path = url.substr(kAppOrigin.size());
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string decoded = text::utf8_lossy(text::percent_decode(path));
    if (decoded.empty())
        return "index.html";
    if (decoded.front() == '/')
        decoded.erase(0, 1);
    return decoded;
}

}  // namespace

// Rebuilds the path from its non-empty parts: "docs\\./a//b" becomes "/docs/a/b". A ".." is kept
// as an ordinary part, so it is compared literally and climbs nowhere.
std::string embedded_key(std::string_view path) {
    std::string key;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

// Splits at ";" and puts the same separators back, so other directives pass through unchanged.
// With one hash H, "default-src 'self'; script-src 'self'" gains " H" at its end.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    std::string out;
    size_t start = 0;
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        std::string directive(policy.substr(start, end - start));
        size_t name_start = directive.find_first_not_of(' ');
        // The character after the ten of "script-src" must be a space or the end, or
        // "script-src-elem" would match too.
        if (name_start != std::string::npos && directive.compare(name_start, 10, "script-src") == 0 &&
            (directive.size() == name_start + 10 || directive[name_start + 10] == ' ')) {
            while (!directive.empty() && directive.back() == ' ')
                directive.pop_back();
            for (const auto& hash : hashes)
                directive += " " + hash;
        }
        out += directive;
        if (end < policy.size())
            out += ';';
        start = end + 1;
    }
    return out;
}

SchemeResponse serve_app_request(std::string_view url, std::string_view origin, const FileProvider& files,
                                 const std::optional<std::string>& csp) {
    // For "guide" the keys tried are "/guide", "/guide.html", "/guide/index.html" and
    // "/index.html". `key` follows each try, while `path` stays as requested for the messages and
    // the content type.
    std::string path = request_path(url);
    std::string key = embedded_key(path);
    auto content = files.get(key);
    if (!content) {
        LOG_DEBUG(kTarget, "Asset `{}` not found; fallback to {}.html", path, path);
        key = embedded_key(path + ".html");
        content = files.get(key);
    }
    if (!content) {
        LOG_DEBUG(kTarget, "Asset `{}` not found; fallback to {}/index.html", path, path);
        key = embedded_key(path + "/index.html");
        content = files.get(key);
    }
    if (!content) {
        LOG_DEBUG(kTarget, "Asset `{}` not found; fallback to index.html", path);
        key = "/index.html";
        content = files.get(key);
    }
    SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    if (!content) {
        LOG_ERROR(kTarget, "asset not found: {}", path);
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.body = "asset not found: " + path;
        return response;
    }
    if (key.ends_with(".html")) {
        *content = text::utf8_lossy(*content);
        // Looked up by the matched key, so a fallback page is sent with its own hashes, not those
        // of the path asked for.
        if (csp) {
            response.headers.emplace_back("Content-Security-Policy",
                                          policy_with_script_hashes(*csp, files.script_hashes_for(key)));
        }
    }
    // `head` only views the content, so the type must be worked out before the body is moved away.
    std::string_view head(*content);
    response.headers.emplace_back("Content-Type", content_type_for(path, head.substr(0, kSniffLength)));
    response.body = std::move(*content);
    return response;
}

}  // namespace fw
