/*
 * Lets pages hand addresses and folders to the desktop through the back end's opener host.
 * Opener::handle checks each request first: addresses against the permission tables with
 * url_in_opener_scope, paths on the disk with existing_path. Only then does it look for the host,
 * so a bad request gets its own reason even on a system without one. The host reports through the
 * callback from reply_with, which sends the answer.
 */
#include "framework/plugins/opener.h"

#include <fmt/format.h>

#include <filesystem>

#include "core/http_client.h"
#include "core/log.h"
#include "framework/hosts.h"
#include "framework/plugins/plugin_args.h"

namespace fw::plugins {
namespace {

constexpr std::string_view kOpenerTarget = "framework::opener";

// The desktop's reason for a failure is kept in the log: pages tell the user in their own words.
std::function<void(Status)> reply_with(const Responder& responder, std::string what) {
    // Holds copies of the responder and the text, since the host may call back after handle has
    // returned. `what` completes "cannot ..." in the log, which is why open_url passes its address
    // through http::redact_url first.
    return [responder, what = std::move(what)](Status status) {
        if (status) {
            responder.resolve("null");
        } else {
            LOG_WARN(kOpenerTarget, "cannot {}: {}", what, status.error());
            responder.reject_text(status.error());
        }
    };
}

// An entry without a string "url" matches nothing, in the allow list as in the deny list.
bool pattern_list_matches(const std::vector<Json>& entries, std::string_view url) {
    for (const auto& entry : entries) {
        const Json* pattern = member_of(&entry, "url");
        if (pattern && pattern->is_string() && glob_matches(pattern->get<std::string>(), url))
            return true;
    }
    return false;
}

// Paths to reveal or open must be absolute and exist.
Result<std::filesystem::path> existing_path(const std::string& text) {
    std::filesystem::path path(text);
    std::error_code ec;
    // A relative path is refused because it would depend on the process's working folder. The
    // error code form of exists does not throw; a path that cannot be examined gets the same
    // answer as a missing one.
    if (!path.is_absolute() || !std::filesystem::exists(path, ec)) {
        return std::unexpected(fmt::format("path does not exist: {}", text));
    }
    return path.lexically_normal();
}

}  // namespace

// Deny wins: an address that both lists match is refused, and so is one that neither matches.
// Without an "opener" entry nothing may be opened.
bool url_in_opener_scope(const GrantTable& table, std::string_view url) {
    auto scope = table.global_scopes.find("opener");
    if (scope == table.global_scopes.end())
        return false;
    return !pattern_list_matches(scope->second.deny, url) && pattern_list_matches(scope->second.allow, url);
}

bool Opener::handle(std::string_view command, Request& request) {
    OpenerHost* host = request.app.core()->backend->opener_host();
    if (command == "open_url") {
        auto url = required_text(request, command, "url");
        if (!url)
            return request.responder.reject_text(url.error()), true;
        // Read only to word the refusal below; it has no effect on what opens the address.
        auto with = optional_text(request.payload.json(), "with");
        if (!url_in_opener_scope(request.app.context().permissions, *url)) {
            request.responder.reject_text(
                fmt::format("Not allowed to open url {}{}", *url, with ? fmt::format(" with {}", *with) : ""));
            return true;
        }
        if (!host)
            return request.responder.reject_text("no opener on this system"), true;
        // A program named by the page is never started; the desktop's default handler opens the address.
        host->open_url(*url, reply_with(request.responder, "open " + http::redact_url(*url)));
        return true;
    }
    if (command == "reveal_item_in_dir") {
        std::vector<std::filesystem::path> paths;
        const Json* list = member(request, "paths");
        const Json* single = member(request, "path");
        std::vector<std::string> texts;
        // An array in "paths" takes precedence, even an empty one: {"paths": [], "path": "/a"}
        // ends in the missing key error. Items that are not strings are skipped.
        if (list && list->is_array()) {
            for (const auto& item : *list) {
                if (item.is_string())
                    texts.push_back(item.get<std::string>());
            }
        } else if (single && single->is_string()) {
            texts.push_back(single->get<std::string>());
        }
        if (texts.empty())
            return request.responder.reject_text(missing_key(command, "paths")), true;
        // All paths are checked before the host is called, so one missing path rejects the whole
        // request and nothing is shown.
        for (const auto& text : texts) {
            auto path = existing_path(text);
            if (!path)
                return request.responder.reject_text(path.error()), true;
            paths.push_back(*path);
        }
        if (!host)
            return request.responder.reject_text("no opener on this system"), true;
        // The log text names only the first path; `texts` is known not to be empty here.
        host->reveal_items(paths, reply_with(request.responder, fmt::format("show {} in its folder", texts.front())));
        return true;
    }
    if (command == "open_path") {
        auto text = required_text(request, command, "path");
        if (!text)
            return request.responder.reject_text(text.error()), true;
        auto path = existing_path(*text);
        if (!path)
            return request.responder.reject_text(path.error()), true;
        // Pages open folders with it; a file would be run or opened by whatever the desktop ties to it.
        std::error_code ec;
        // Links are followed, so a link to a folder passes. An error while looking counts as not a
        // folder.
        if (!std::filesystem::is_directory(*path, ec))
            return request.responder.reject_text(fmt::format("not a folder: {}", *text)), true;
        if (!host)
            return request.responder.reject_text("no opener on this system"), true;
        host->open_path(*path, reply_with(request.responder, "open the folder " + path->string()));
        return true;
    }
    return false;
}

}  // namespace fw::plugins
