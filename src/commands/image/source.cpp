/*
 * Turns the text that names an image into bytes plus a file extension, and on request into a
 * decoded image. resolve_source_bytes picks a reader by prefix, resolve_image_source lets the
 * content overrule the extension for a recognised media container, and load_image_source decodes
 * what that gives. The prefixes are tested on the text as it stands, so white space has to be
 * taken off with trimmed_image_source first.
 */
#include "commands/image/source.h"

#include "commands/assets/file_ref.h"
#include "commands/image/codec/decode.h"
#include "core/media_container.h"
#include "core/read_file.h"
#include "core/text.h"

namespace commands::image {
namespace {

// This copies: a vector cannot take over a string's buffer, so both exist for a moment and a large
// file needs twice its size.
std::vector<std::uint8_t> to_bytes(std::string&& text) {
    return {text.begin(), text.end()};
}

Result<SourceBytes> read_source_file(const std::filesystem::path& path, std::string_view failure_prefix) {
    // A FIFO or a device named as an image would block the reader or never end.
    auto content = read_user_file(path, {});
    if (!content)
        return std::unexpected(std::string(failure_prefix) + content.error());
    return SourceBytes{to_bytes(std::move(*content)), extension_of_path(path.string())};
}

}  // namespace

// The result is a view into `source`, which has to stay alive as long as the view is used.
Result<std::string_view> trimmed_image_source(std::string_view source) {
    const std::string_view trimmed = text::trim(source);
    if (trimmed.empty())
        return std::unexpected(std::string("Image source is empty"));
    return trimmed;
}

namespace {

Result<SourceBytes> resolve_source_bytes(const StoreFolders& folders, std::string_view source,
                                         const RemoteSourceLimits& limits) {
    // The shortest prefix, "data:", has five characters, so anything shorter can only be a path.
    if (source.size() >= 5) {
        if (source.starts_with("data:"))
            return decode_data_url(source);
        if (source.size() >= 7 && (source.starts_with("http://") || source.starts_with("https://")))
            return download_remote_source(source, limits);
        if (source.size() >= 7 && source.starts_with("file://"))
            return read_source_file(file_url_to_path(source), "Failed to read file:// image source: ");
        if (source.starts_with("asset:")) {
            auto path = TRY(assets::resolve_asset_file_ref(folders, source));
            return read_source_file(path, "Failed to read asset file: ");
        }
    }
    // Whatever matched no prefix is taken as a local path, including "DATA:..." and schemes not
    // listed above.
    return read_source_file(std::string(source), "Failed to read local image source: ");
}

}  // namespace

Result<SourceBytes> resolve_image_source(const StoreFolders& folders, std::string_view source,
                                         const RemoteSourceLimits& limits) {
    auto resolved = TRY(resolve_source_bytes(folders, source, limits));
    // Videos and sounds are saved out through the same commands: under their container's extension,
    // whatever name, address or type they came by.
    if (auto container = core::media_container(resolved.bytes))
        resolved.extension = container->extension;
    return resolved;
}

Result<Image> load_image_source(const StoreFolders& folders, std::string_view source,
                                const RemoteSourceLimits& limits) {
    auto resolved = TRY(resolve_image_source(folders, source, limits));
    // The decoder gets the bytes without the extension, so a misnamed file still decodes by its
    // content.
    auto image = decode_image(resolved.bytes);
    if (!image)
        return std::unexpected("Failed to decode image source: " + image.error());
    return image;
}

}  // namespace commands::image
