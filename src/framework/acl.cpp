/*
 * Decides whether a calling page may run a command. `check_permission` looks the command key up in
 * the deny table, then in the allow table, and tests each grant against the caller's origin and
 * labels. For remote pages the origin test splits both pattern and page URL into parts and
 * compares them one by one; labels go through the glob matcher. Nothing here keeps state, and
 * whatever cannot be parsed or found counts as no match.
 */
#include "framework/acl.h"

namespace fw {
namespace {

// The parts are views into the string given to `split_url` and are valid only as long as that
// string.
struct UrlParts {
    std::string_view scheme, host, port, path, query, fragment;
};

// After the scheme, "host:8080/a?x=1#top" gives host "host", port "8080", path "/a", query "x=1"
// and fragment "top". The path keeps its leading slash; the other parts lose their separators.
std::optional<UrlParts> split_url(std::string_view url) {
    UrlParts parts;
    size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 3);
    size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    // `substr` throws when its start is npos, so an authority with nothing after it is handled
    // apart.
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // Text before an "@" would otherwise end up in the host; an "@" later in the path or query is
    // not affected.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    size_t port_colon = authority.rfind(':');
    // Colons inside a bracketed IPv6 host are not port separators. Such an authority stays whole,
    // so "[::1]:8080" is all host and its port is compared as part of that text.
    if (port_colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        parts.host = authority.substr(0, port_colon);
        parts.port = authority.substr(port_colon + 1);
    } else {
        parts.host = authority;
    }
    if (parts.host.empty())
        return std::nullopt;
    // The fragment is cut off first because a "?" after "#" belongs to it: "#a?b" is fragment
    // "a?b" with no query.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    parts.path = rest;
    return parts;
}

// Other schemes give an empty text, so two such URLs without ports agree, but one with a port does
// not match one without.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "http")
        return "80";
    if (scheme == "https")
        return "443";
    return "";
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool part_matches(std::string_view pattern, std::string_view value) {
    return pattern.empty() || pattern == "*" || glob_matches(pattern, value);
}

// Local and remote grants never stand in for each other, and only remote ones look at the URL.
// After that one matching label from either list is enough; a grant with both lists empty matches
// no caller.
bool grant_matches(const CommandGrant& grant, const CallerInfo& caller) {
    if (grant.local != caller.origin.local)
        return false;
    if (!grant.local && !url_pattern_matches(grant.url_pattern, caller.origin.url))
        return false;
    for (const auto& pattern : grant.webviews) {
        if (glob_matches(pattern, caller.webview_label))
            return true;
    }
    for (const auto& pattern : grant.windows) {
        if (glob_matches(pattern, caller.window_label))
            return true;
    }
    return false;
}

}  // namespace

// `star` is the last "*" met and `mark` the text position where its run currently ends. On a
// mismatch the run grows by one and matching resumes behind the star. For "a*c" on "abcc" the run
// first takes "b", then "bc", and the last "c" completes the match. Comparison is by byte.
bool glob_matches(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "main*" also matches "main".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    auto want = split_url(pattern);
    auto have = split_url(url);
    if (!want || !have)
        return false;
    if (!equals_ignore_case(want->scheme, have->scheme))
        return false;
    if (!equals_ignore_case(want->host, have->host))
        return false;
    // A missing port means the scheme's default, so for "http" no port and "80" are equal. Ports
    // are compared as text, without wildcards.
    std::string_view want_port = want->port.empty() ? default_port(want->scheme) : want->port;
    std::string_view have_port = have->port.empty() ? default_port(have->scheme) : have->port;
    if (want_port != have_port)
        return false;
    std::string_view path = want->path == "/" ? std::string_view{} : want->path;
    return part_matches(path, have->path) && part_matches(want->query, have->query) &&
           part_matches(want->fragment, have->fragment);
}

std::optional<std::vector<CommandGrant>> check_permission(const GrantTable& table, std::string_view key,
                                                          const CallerInfo& caller) {
    // Denials come first: one matching deny grant refuses the call, whatever the allow table
    // holds.
    if (auto denied = table.denied.find(key); denied != table.denied.end()) {
        for (const auto& grant : denied->second) {
            if (grant_matches(grant, caller))
                return std::nullopt;
        }
    }
    auto allowed = table.allowed.find(key);
    if (allowed == table.allowed.end())
        return std::nullopt;
    // Every matching grant is collected, not just the first, because the request carries them on
    // to its handler. They are copies, independent of the table.
    std::vector<CommandGrant> admitted;
    for (const auto& grant : allowed->second) {
        if (grant_matches(grant, caller))
            admitted.push_back(grant);
    }
    // Callers can rely on a returned list holding at least one grant.
    if (admitted.empty())
        return std::nullopt;
    return admitted;
}

}  // namespace fw
