/*
 * Resolves an image source to bytes and writes them to a file, answering with the saved path as
 * text. Three of the saves make up a name: they take a stem from the suggestion or the clock, add
 * the extension the source resolved to, and hand the result to write_new_file, which claims a free
 * name and fills it. The save to a path takes the caller's name instead and replaces what is
 * there. Each save checks the source text first and makes the folder before it touches a name
 * inside it.
 */
#include "commands/image/save_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "commands/image/source.h"
#include "core/atomic_file.h"
#include "core/chunked_file.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/private_dir.h"
#include "core/text.h"

namespace commands::image {
namespace {

constexpr std::string_view kDefaultStem = "storyboard-image";
constexpr int kMaxNumberedNames = 9999;

// Decides on whole code points, not bytes: U+0080..U+009F are control characters, but the same
// values occur as continuation bytes of ordinary letters. "À" is C3 80 in UTF-8, and a test by
// byte would cut its second half off.
bool is_dropped(char32_t c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

// Byte length of the UTF-8 character starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    // Goes by the lead byte alone: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. The bytes that follow
    // are not checked, so the caller has to cap the length at what is left of the text.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Needs at least one byte. The shifted mask strips the length bits of the lead: for "é" (C3 A9) it
// is 0x7F >> 2 = 0x1F, which leaves 3, and (3 << 6) | 0x29 gives U+00E9.
char32_t code_point(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    // A single byte must skip the mask, which would be 0x3F here and turn 'A' (0x41) into 1.
    if (character.size() == 1)
        return lead;
    char32_t cp = lead & (0x7F >> character.size());
    for (std::size_t k = 1; k < character.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
    return cp;
}

// The result is a view into `value`, so the argument has to outlive it.
Result<std::string_view> trimmed_argument(const std::string& value, const char* empty_message) {
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty())
        return std::unexpected(std::string(empty_message));
    return trimmed;
}

// Makes missing parents too, and a folder that already exists is a success. The error code
// overload turns a failure of the system into a returned text instead of an exception.
Status create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(os_error_text(ec));
    return {};
}

// The page is answered with the saved file's path and uses it again: a folder whose name it cannot carry
// is refused before anything is made or written in it (the names made inside it are UTF-8), so a save is
// never written and then answered as refused, and a retry never writes another copy.
Status nameable(const std::filesystem::path& folder) {
    TRY(text::page_path_text(folder));
    return {};
}

// Whole milliseconds since the Unix epoch, the stem of names made up without a suggestion.
Result<std::string> time_stamp(const core::Clock& clock) {
    const auto since_epoch = clock.now_system().time_since_epoch();
    if (since_epoch.count() < 0)
        return std::unexpected("Failed to resolve current time: the clock lies before 1970-01-01 00:00:00 UTC");
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::string stem_for(const std::optional<std::string>& suggested, std::string_view prefix, const std::string& stamp) {
    std::string stem = sanitize_file_name(suggested.value_or(""));
    return stem == kDefaultStem ? std::string(prefix) + stamp : stem;
}

// Claims a free name beside `wanted` and writes the bytes into it.
Result<std::string> write_new_file(const std::filesystem::path& wanted, std::span<const std::uint8_t> bytes,
                                   const core::Clock& clock, std::string_view failure) {
    // From here on the name exists as an empty file that this call created, so removing it after a
    // failed write cannot take away a file that was there before.
    auto path = claim_unique_file_path(wanted);
    if (!path)
        return std::unexpected(std::string(failure) + path.error());
    if (auto written = write_file_chunked(*path, bytes, clock); !written) {
        // The claimed name holds nothing usable: free it rather than leave a cut file behind.
        std::error_code ignored;
        // A failed removal is ignored so that the caller gets the write error, which is the cause.
        std::filesystem::remove(*path, ignored);
        return std::unexpected(std::string(failure) + written.error());
    }
    return text::page_path_text(*path);
}

}  // namespace

// For example " ..my: shot?. " is trimmed, loses ':' and '?' to become "..my shot.", and ends as
// "my shot". Since '/' is dropped and outer dots go, "../x" becomes "x" and ".." becomes the
// default stem, so the result cannot lead out of the folder it is joined to.
std::string sanitize_file_name(std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    std::string kept;
    for (std::size_t i = 0; i < trimmed.size();) {
        // A character cut off at the end of the text claims more bytes than remain; the cap makes
        // the walk end exactly at the end.
        const std::size_t length =
            std::min(sequence_length(static_cast<unsigned char>(trimmed[i])), trimmed.size() - i);
        const std::string_view character = trimmed.substr(i, length);
        if (!is_dropped(code_point(character)))
            kept.append(character);
        i += length;
    }
    // Dropping characters can bring white space to the edge: "? a" leaves " a", which this second
    // trim makes "a".
    std::string_view result = text::trim(kept);
    while (result.starts_with('.'))
        result.remove_prefix(1);
    while (result.ends_with('.'))
        result.remove_suffix(1);
    return result.empty() ? std::string(kDefaultStem) : std::string(result);
}

// Compares with the wanted extension and does not look for just any dot: with "png", "Shot.PNG"
// stays as it is while "v1.2" becomes "v1.2.png".
std::string ensure_file_name_extension(std::string_view name, std::string_view extension) {
    const std::string normalized = normalize_extension(extension);
    if (text::ascii_lower(name).ends_with("." + normalized))
        return std::string(name);
    return std::string(name) + "." + normalized;
}

// With "png", "/tmp/out/" becomes "/tmp/out.png" and "/tmp/out.jpg" is returned unchanged, even
// when the bytes are of another format. A path that is empty or made of slashes has no component
// to extend and also comes back as given.
std::string ensure_path_extension(std::string_view path, std::string_view extension) {
    std::string_view stripped = path;
    while (stripped.ends_with('/'))
        stripped.remove_suffix(1);
    if (stripped.empty())
        return std::string(path);
    const auto slash = stripped.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? stripped : stripped.substr(slash + 1);
    // The search starts at index 1 so that the dot of a hidden name such as ".profile" does not
    // count. ".." needs its own test because its second dot would be found.
    const bool has_extension = last != ".." && last.find('.', 1) != std::string_view::npos;
    if (has_extension)
        return std::string(path);
    return std::string(stripped) + "." + normalize_extension(extension);
}

Result<std::filesystem::path> claim_unique_file_path(const std::filesystem::path& wanted) {
    auto claim = [](const std::filesystem::path& path) -> Result<bool> {
        // O_EXCL makes the check and the creation one step in the system, so two saves running at
        // once cannot both get the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // A taken name is the one failure that leads on to the next candidate. Any other, such as
        // a missing folder or a denied permission, ends the search at once through TRY.
        if (errno == EEXIST)
            return false;
        return std::unexpected(os_error_text(errno));
    };
    if (TRY(claim(wanted)))
        return wanted;
    // A bare file name has an empty parent; "." stands for the current folder.
    std::filesystem::path folder = wanted.parent_path();
    if (folder.empty())
        folder = ".";
    std::string stem = wanted.stem().string();
    std::string extension = wanted.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The numbered name is put together as text, so a part that is empty or not UTF-8 is replaced.
    // With "shot.png" taken the first try is "shot-1.png"; with "notes" taken it is "notes-1.png".
    if (stem.empty() || !text::is_valid_utf8(stem))
        stem = kDefaultStem;
    if (extension.empty() || !text::is_valid_utf8(extension))
        extension = "png";
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        auto candidate = folder / fmt::format("{}-{}.{}", stem, n, extension);
        if (TRY(claim(candidate)))
            return candidate;
    }
    return std::unexpected(fmt::format("no free file name: {} and its {} numbered names are all taken",
                                       text::debug_quote(text::path_text(wanted)), kMaxNumberedNames));
}

// The category becomes one folder name below "debug" through sanitize_file_name: "a/b" gives "ab",
// and none gives "grid".
Result<std::string> save_image_source_to_app_debug_dir(const SaveFolders& folders, const StoreFolders& store,
                                                       const std::string& source,
                                                       const std::optional<std::string>& category,
                                                       const std::optional<std::string>& suggested_file_name,
                                                       const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    if (folders.app_data.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no application data folder"));
    // The application data folder holds keys and databases: made private when it has to be made here.
    const auto folder = folders.app_data / "debug" / sanitize_file_name(category.value_or("grid"));
    TRY(nameable(folder));
    // The order matters: create_folder makes missing parents with default permissions, so the
    // application data folder has to be made by create_private_dir before it.
    auto made = create_private_dir(folders.app_data);
    if (made)
        made = create_folder(folder);
    if (!made)
        return std::unexpected("Failed to create app debug dir: " + made.error());
    auto resolved = TRY(resolve_image_source(store, trimmed, settings.remote));
    const std::string stamp = TRY(time_stamp(*settings.clock));
    const std::string name =
        stem_for(suggested_file_name, "debug-", stamp) + "." + normalize_extension(resolved.extension);
    return write_new_file(folder / name, resolved.bytes, *settings.clock, "Failed to save image to app debug dir: ");
}

Result<std::string> save_image_source_to_directory(const StoreFolders& store, const std::string& source,
                                                   const std::string& target_dir,
                                                   const std::optional<std::string>& suggested_file_name,
                                                   const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    // Checked before the source is resolved, so an empty target does not cost a download.
    const std::filesystem::path folder(TRY(trimmed_argument(target_dir, "Target directory is empty")));
    // Resolved before the folder is made: a source that cannot be read leaves no new folder
    // behind.
    auto resolved = TRY(resolve_image_source(store, trimmed, settings.remote));
    if (auto made = create_folder(folder); !made)
        return std::unexpected("Failed to create target dir: " + made.error());
    const std::string stamp = TRY(time_stamp(*settings.clock));
    const std::string name =
        stem_for(suggested_file_name, "storyboard-", stamp) + "." + normalize_extension(resolved.extension);
    return write_new_file(folder / name, resolved.bytes, *settings.clock, "Failed to save image to target directory: ");
}

Result<std::string> save_image_source_to_downloads(const SaveFolders& folders, const StoreFolders& store,
                                                   const std::string& source,
                                                   const std::optional<std::string>& suggested_file_name,
                                                   const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    auto resolved = TRY(resolve_image_source(store, trimmed, settings.remote));
    if (folders.home.empty())
        return std::unexpected(std::string("Failed to resolve user dirs"));
    // The first known folder wins. Home was checked above, so the choice is never an empty path.
    const std::filesystem::path folder = !folders.downloads.empty() ? folders.downloads
                                         : !folders.desktop.empty() ? folders.desktop
                                                                    : folders.home;
    TRY(nameable(folder));
    if (auto made = create_folder(folder); !made)
        return std::unexpected("Failed to create downloads dir: " + made.error());
    const std::string stamp = TRY(time_stamp(*settings.clock));
    // A suggestion that already carries the extension keeps it once: "shot.png" with PNG bytes
    // stays "shot.png".
    const std::string name =
        ensure_file_name_extension(stem_for(suggested_file_name, "storyboard-", stamp), resolved.extension);
    return write_new_file(folder / name, resolved.bytes, *settings.clock, "Failed to save image into downloads: ");
}

// The caller's path is used as it stands apart from the trim and a missing extension; it is
// neither sanitised nor numbered. "/tmp/out" with a source that resolved to "jpg" is saved as
// "/tmp/out.jpg".
Result<std::string> save_image_source_to_path(const StoreFolders& store, const std::string& source,
                                              const std::string& target_path, const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    auto target = TRY(trimmed_argument(target_path, "Target path is empty"));
    auto resolved = TRY(resolve_image_source(store, trimmed, settings.remote));
    const std::filesystem::path path(ensure_path_extension(target, resolved.extension));
    // A bare file name has no parent, and there is no folder to make for it.
    if (path.has_parent_path()) {
        if (auto made = create_folder(path.parent_path()); !made)
            return std::unexpected("Failed to create output dir: " + made.error());
    }
    if (auto written = write_file_chunked_atomically(path, resolved.bytes, *settings.clock); !written)
        return std::unexpected("Failed to save image to target path: " + written.error());
    return text::page_path_text(path);
}

}  // namespace commands::image
