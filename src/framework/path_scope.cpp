/*
 * Decides whether a file path falls within allow and deny patterns, comparing them part by part
 * between slashes. The constructor compiles each pattern twice, against the base folders as given
 * and with their links resolved. allows() judges the path's text alone; allows_resolved() also
 * follows its links and judges where it leads. A deny match outweighs any allow match, and a path
 * that matches nothing is refused.
 */
#include "framework/path_scope.h"

#include <algorithm>
#include <utility>

#include "framework/acl.h"
#include "framework/app.h"

namespace fw {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Returns a pointer into `paths`, valid only as long as that object, or null for an unknown name.
const std::filesystem::path* variable(std::string_view name, const Paths& paths) {
    static const std::pair<std::string_view, std::filesystem::path Paths::*> variables[] = {
        {"HOME", &Paths::home},       {"APPDATA", &Paths::app_data},   {"APPLOCALDATA", &Paths::app_local_data},
        {"TEMP", &Paths::temp},       {"DOCUMENT", &Paths::documents}, {"DOWNLOAD", &Paths::downloads},
        {"DESKTOP", &Paths::desktop}, {"RESOURCE", &Paths::resources}, {"EXE", &Paths::executable_dir},
    };
    for (auto [key, member] : variables) {
        if (key == name)
            return &(paths.*member);
    }
    return nullptr;
}

// Matches path parts from index `j` against pattern parts from index `i`; "**" takes any count.
bool match_from(const std::vector<std::pair<std::string_view, bool>>& pattern, size_t i,
                const std::vector<std::string>& parts, size_t j) {
    if (i == pattern.size())
        return j == parts.size();
    auto [text, literal] = pattern[i];
    if (!literal && text == "**") {
        for (size_t k = j; k <= parts.size(); ++k) {
            if (match_from(pattern, i + 1, parts, k))
                return true;
        }
        return false;
    }
    if (j == parts.size())
        return false;
    // Literal parts come from a base folder and are compared exactly, so a folder whose name holds
    // "*" does not act as a wildcard.
    bool same = literal ? text == parts[j] : glob_matches(text, parts[j]);
    return same && match_from(pattern, i + 1, parts, j + 1);
}

// A path with its links resolved, as far as it exists; unchanged when that fails.
std::filesystem::path resolved_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

Paths with_resolved_folders(Paths paths) {
    for (auto* folder : {&paths.app_data, &paths.app_local_data, &paths.temp, &paths.home, &paths.documents,
                         &paths.downloads, &paths.desktop, &paths.resources, &paths.executable_dir}) {
        // Empty and relative folders stay as they are; compile() refuses patterns built on them.
        if (!folder->empty() && folder->is_absolute())
            *folder = resolved_path(*folder);
    }
    return paths;
}

}  // namespace

// A pattern that compile() rejects is left out of its list. With an empty allow list, nothing is
// allowed.
PathScope::PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny, const Paths& paths) {
    const Paths resolved = with_resolved_folders(paths);
    auto add = [](std::vector<Pattern>& to, std::string_view text, const Paths& where) {
        Pattern pattern;
        if (compile(text, where, pattern))
            to.push_back(std::move(pattern));
    };
    for (const auto& text : allow) {
        add(allow_, text, paths);
        add(resolved_allow_, text, resolved);
    }
    for (const auto& text : deny) {
        add(deny_, text, paths);
        add(resolved_deny_, text, resolved);
    }
}

bool PathScope::compile(std::string_view text, const Paths& paths, Pattern& out) {
    if (text.starts_with('$')) {
        size_t end = text.find('/');
        auto* base = variable(text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1), paths);
        if (!base || base->empty() || !base->is_absolute())
            return false;
        for (auto& part : split(base->lexically_normal().generic_string()))
            out.push_back({std::move(part), true});
        // A bare variable such as "$HOME" leaves no text, so it matches the folder itself and
        // nothing beneath it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    } else if (!text.starts_with('/') && !text.starts_with("**")) {
        // Windows drive patterns ("C:/**") and other relative patterns name nothing on this system.
        return false;
    }
    for (auto& part : split(text))
        out.push_back({std::move(part), false});
    return true;
}

bool PathScope::matches(const Pattern& pattern, const std::vector<std::string>& parts) {
    std::vector<std::pair<std::string_view, bool>> view;
    for (const auto& part : pattern)
        view.emplace_back(part.text, part.literal);
    return match_from(view, 0, parts, 0);
}

bool PathScope::allows(const std::filesystem::path& path) const {
    if (!path.is_absolute())
        return false;
    auto parts = split(path.generic_string());
    for (const auto& part : parts) {
        if (part == "..")
            return false;
    }
    for (const auto& pattern : deny_) {
        if (matches(pattern, parts))
            return false;
    }
    for (const auto& pattern : allow_) {
        if (matches(pattern, parts))
            return true;
    }
    return false;
}

bool PathScope::admits(const std::vector<std::string>& parts) const {
    auto any = [&](const std::vector<Pattern>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const Pattern& pattern) { return matches(pattern, parts); });
    };
    return !any(deny_) && !any(resolved_deny_) && (any(allow_) || any(resolved_allow_));
}

// Both the path as given and its target must pass: a link inside an allowed folder that leads
// elsewhere is refused unless the target is allowed too.
bool PathScope::allows_resolved(const std::filesystem::path& path) const {
    if (!allows(path))
        return false;
    const std::filesystem::path resolved = resolved_path(path);
    return resolved.is_absolute() && admits(split(resolved.generic_string()));
}

}  // namespace fw
