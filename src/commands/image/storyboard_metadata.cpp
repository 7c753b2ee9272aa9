/*
 * Puts a small grid record into a PNG as a text chunk and reads it back. Embedding serialises the
 * record to JSON, converts the pixels to 8-bit RGBA and gives both to the PNG writer. Reading
 * takes the chunks ahead of the image data, picks the one text chunk that decides, decodes it
 * according to its kind and parses the JSON. Two functions do this in memory, and two more wrap
 * them by resolving an image source first, the embedding one also storing its result. A PNG
 * without a record gives an empty result, while a matching chunk that cannot be decoded or parsed
 * gives an error.
 */
#include "commands/image/storyboard_metadata.h"

#include <algorithm>

#include "commands/image/codec/convert.h"
#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_chunks.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/source.h"
#include "core/text.h"

namespace commands::image {
namespace {

// The view borrows the bytes, so the chunk list must outlive every piece cut from it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A Latin-1 byte equals its code point, so the upper half always takes two UTF-8
            // bytes: 0xE9 becomes 0xC3 0xA9. The result can therefore be up to twice as long as
            // the input.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The chunk's keyword and what follows its separator, or nothing when it has no separator.
std::optional<std::pair<std::string_view, std::string_view>> split_keyword(std::string_view data) {
    // The first NUL ends the keyword; later NULs remain in the second part, where the iTXt layout
    // needs them.
    const auto nul = data.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    return std::pair{data.substr(0, nul), data.substr(nul + 1)};
}

// Past the keyword: flag, method, language tag, NUL, translated keyword, NUL, text.
Result<std::string> international_text(std::string_view rest) {
    if (rest.size() < 2)
        return std::unexpected(std::string("truncated iTXt chunk"));
    const char flag = rest[0];
    // Drops the flag and the method byte together; only the flag, saved above, decides how the
    // text is read.
    rest.remove_prefix(2);
    // Two passes skip the language tag and the translated keyword. Either may be empty, but its
    // NUL must be there, or the chunk counts as truncated.
    for (int field = 0; field < 2; ++field) {
        const auto nul = rest.find('\0');
        if (nul == std::string_view::npos)
            return std::unexpected(std::string("truncated iTXt chunk"));
        rest.remove_prefix(nul + 1);
    }
    std::string text;
    if (flag == 1) {
        // Only the compressed form needs the size limit, since plain text cannot be longer than
        // the chunk that holds it.
        text = TRY(inflate_zlib(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()),
                                kMaxMetadataTextBytes));
    } else if (flag == 0) {
        text = rest;
    } else {
        return std::unexpected(std::string("invalid compression flag"));
    }
    // Checked after inflating, so both forms pass the same test before the text reaches the JSON
    // parser.
    if (!text::is_valid_utf8(text))
        return std::unexpected(std::string("invalid utf-8 sequence"));
    return text;
}

Result<std::string> compressed_text(std::string_view rest) {
    if (rest.empty())
        return std::unexpected(std::string("truncated zTXt chunk"));
    // Method 0 is zlib deflate, the only one PNG defines, so another value cannot be inflated
    // here.
    if (rest[0] != 0)
        return std::unexpected(std::string("unknown compression method"));
    rest.remove_prefix(1);
    auto bytes = TRY(inflate_zlib(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()),
                                  kMaxMetadataTextBytes));
    // Text in a zTXt chunk is Latin-1, unlike iTXt, so it is converted instead of checked. The
    // size limit applies to the inflated bytes, before this conversion can lengthen them.
    return latin1_to_utf8(bytes);
}

// The text of the chunk that decides: the first matching tEXt, else iTXt, else zTXt.
Result<std::optional<std::string>> metadata_text(const std::vector<PngChunk>& chunks) {
    // The kind is the outer loop, so a matching tEXt late in the file wins over an iTXt that comes
    // before it. The first match is final: if it cannot be decoded the error is returned, and no
    // other chunk is tried.
    for (std::string_view kind : {"tEXt", "iTXt", "zTXt"}) {
        for (const PngChunk& chunk : chunks) {
            if (chunk.type != kind)
                continue;
            auto parts = split_keyword(as_text(chunk.data));
            if (!parts || parts->first != kStoryboardMetadataKeyword)
                continue;
            if (kind == "tEXt")
                return latin1_to_utf8(parts->second);
            if (kind == "iTXt") {
                auto text = international_text(parts->second);
                if (!text)
                    return std::unexpected("Failed to decode iTXt metadata text: " + text.error());
                return std::move(*text);
            }
            auto text = compressed_text(parts->second);
            if (!text)
                return std::unexpected("Failed to decode zTXt metadata text: " + text.error());
            return std::move(*text);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string serialize_storyboard_metadata(const StoryboardImageMetadata& metadata) {
    return json::to_compact(metadata);
}

Result<std::vector<std::uint8_t>> embed_storyboard_metadata(const Image& image,
                                                            const StoryboardImageMetadata& metadata) {
    // Writing a record of integers and texts cannot fail, so the writer's failure text has no road here.
    std::string text = serialize_storyboard_metadata(metadata);
    auto rgba = to_rgba8(image);
    if (!rgba)
        return std::unexpected("Failed to encode PNG pixels: " + rgba.error());
    auto png = write_png(
        *rgba, {.fast = true, .text = PngTextChunk{std::string(kStoryboardMetadataKeyword), std::move(text)}});
    if (!png) {
        // The writer reports the stage at which it stopped, and that stage alone chooses the
        // prefix. Pixel conversion above shares the second prefix.
        const char* prefix = png.error().stage == PngWriteStage::Header ? "Failed to write PNG header: "
                                                                        : "Failed to encode PNG pixels: ";
        return std::unexpected(prefix + png.error().message);
    }
    return std::move(*png);
}

Result<std::optional<StoryboardImageMetadata>> read_storyboard_metadata(std::span<const std::uint8_t> png) {
    auto chunks = png_chunks_before_image_data(png);
    if (!chunks)
        return std::unexpected("Failed to decode PNG metadata: " + chunks.error());
    auto text = TRY(metadata_text(*chunks));
    // No matching chunk is an ordinary outcome, kept apart from the invalid JSON error below.
    if (!text)
        return std::nullopt;
    auto record = json::from_text<StoryboardImageMetadata>(*text);
    if (!record)
        return std::unexpected("Invalid storyboard metadata JSON: " + record.error());
    return std::move(*record);
}

Result<std::optional<StoryboardImageMetadata>> read_storyboard_image_metadata(const StoreFolders& folders,
                                                                              const std::string& source,
                                                                              const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    // Decided by the resolved extension before the bytes are looked at, so a source of another
    // type yields no record instead of a PNG decoding error.
    if (resolved.extension != "png")
        return std::nullopt;
    return read_storyboard_metadata(resolved.bytes);
}

Result<std::string> embed_storyboard_image_metadata(const StoreFolders& folders, const std::string& source,
                                                    const StoryboardImageMetadata& metadata,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    auto image = decode_image(resolved.bytes);
    if (!image)
        return std::unexpected("Failed to decode image for metadata embedding: " + image.error());
    // The PNG is rebuilt from the decoded pixels, so chunks of the source are not carried over and
    // an earlier record is replaced, not joined by a second one. The stored name is derived from
    // these new bytes, so a changed record normally leads to a different file.
    auto png = TRY(embed_storyboard_metadata(*image, metadata));
    return persist_generated_image(folders, png, "png", project_root, project_id.value_or(""), *settings.clock);
}

}  // namespace commands::image
