/*
 * Makes the bridge's random host name and carries it, with the port, from one run to the next in a
 * small JSON file in the data folder. kept_origin checks that file step by step and falls back to
 * a fresh name without a port at the first step that fails, while keep_origin writes the file
 * anew. Both put the folder through folder_name, so that the name written and the name compared
 * later agree.
 */
#include "framework/browser/bridge_origin.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <span>

#include "core/atomic_file.h"
#include "core/hex.h"
#include "core/json/record.h"
#include "core/private_dir.h"
#include "core/random.h"
#include "core/read_file.h"

namespace fw::browser {
namespace {

constexpr std::string_view kPrefix = "tarnis-";
constexpr std::string_view kSuffix = ".localhost";
constexpr std::size_t kLabelBytes = 10;

struct OriginFile {
    std::string folder;
    std::string host_name;
    std::optional<std::uint16_t> port;
};

constexpr auto json_record(json::For<OriginFile>) {
    return json::record<OriginFile>("OriginFile", json::field("folder", &OriginFile::folder),
                                    json::field("hostName", &OriginFile::host_name),
                                    json::field("port", &OriginFile::port));
}

// Only a name of the form the bridge makes is taken back: the name is what the bridge answers to and
// binds its key's cookie to.
bool is_bridge_host_name(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    // The prefix holds no dot, so it cannot overlap the suffix and this length does not wrap. What
    // is left must be 20 lower-case hex digits, two for each of the 10 random bytes.
    std::string_view label = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return label.size() == kLabelBytes * 2 && std::all_of(label.begin(), label.end(), [](unsigned char c) {
               return std::isdigit(c) || (c >= 'a' && c <= 'f');
           });
}

// The folder as the file names it: absolute and without "." or "..", whatever way it was reached.
std::string folder_name(const std::filesystem::path& folder) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    // weakly_canonical follows links and accepts a path whose end does not exist yet; if it fails,
    // the plain absolute path serves.
    return (ec ? std::filesystem::absolute(folder, ec) : canonical).lexically_normal().string();
}

}  // namespace

std::string fresh_host_name() {
    return fmt::format("{}{}{}", kPrefix, hex_encode(core::random_bytes(kLabelBytes)), kSuffix);
}

KeptOrigin kept_origin(const std::filesystem::path& folder, const std::function<void(const std::string&)>& warn) {
    const auto path = folder / kOriginFile;
    auto passed_over = [&](const std::string& reason) -> KeptOrigin {
        if (warn)
            warn(
                fmt::format("the browser bridge's kept address {} is passed over ({}): the bridge starts under a "
                            "new one, and the pages' stored work of earlier runs is not shown",
                            path.string(), reason));
        return {fresh_host_name(), std::nullopt};
    };
    struct stat info {};
    // Only a missing file is passed over in silence here. After any other stat failure the read is
    // still tried, and its error reaches the warning.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return {fresh_host_name(), std::nullopt};
    auto text = read_user_file(path, {.max_bytes = kMaxOriginFileBytes});
    if (!text)
        return passed_over(text.error());
    auto kept = json::from_text<OriginFile>(*text);
    if (!kept)
        return passed_over(kept.error());
    // The kept port is dropped along with the name, so a copied folder does not compete for the
    // original's port.
    if (kept->folder != folder_name(folder))
        return {fresh_host_name(), std::nullopt};
    // An unset port passes, because an empty optional does not equal 0; a written 0 is refused.
    if (!is_bridge_host_name(kept->host_name) || kept->port == 0)
        return passed_over("it names no address of the bridge's form");
    return {std::move(kept->host_name), kept->port};
}

Status keep_origin(const std::filesystem::path& folder, const KeptOrigin& origin) {
    TRY(create_private_dir(folder));
    std::string text = json::to_pretty(OriginFile{folder_name(folder), origin.host_name, origin.port});
    return write_file_atomically(folder / kOriginFile,
                                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

}  // namespace fw::browser
