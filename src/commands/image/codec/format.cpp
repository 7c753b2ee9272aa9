/*
 * Maps the leading bytes of some content to a format, and a format to the name used in error
 * texts. guess_format tries the table of plain prefixes first, then the patterns with variable
 * bytes or digits, and the first match wins. Only the signature is looked at, so a match says
 * nothing about the rest of the content.
 */
#include "commands/image/codec/format.h"

#include <algorithm>
#include <string_view>

namespace commands::image {
namespace {

// Signatures with a zero byte need an explicit length, since a string_view made from a plain
// literal stops at the first zero.
struct Signature {
    std::string_view bytes;
    ImageFormat format;
};

// Whole-prefix signatures; the few that have gaps are tested below.
constexpr Signature kSignatures[] = {
    {std::string_view("\x89PNG\r\n\x1a\n", 8), ImageFormat::Png},
    {std::string_view("\xff\xd8\xff", 3), ImageFormat::Jpeg},
    {"GIF89a", ImageFormat::Gif},
    {"GIF87a", ImageFormat::Gif},
    {std::string_view("MM\x00*", 4), ImageFormat::Tiff},
    {std::string_view("II*\x00", 4), ImageFormat::Tiff},
    {std::string_view("MM\x00+", 4), ImageFormat::Tiff},
    {std::string_view("II+\x00", 4), ImageFormat::Tiff},
    {"DDS ", ImageFormat::Dds},
    {"BM", ImageFormat::Bmp},
    {std::string_view("\x00\x00\x01\x00", 4), ImageFormat::Ico},
    {"#?RADIANCE", ImageFormat::Hdr},
    {"#?RGBE", ImageFormat::Hdr},
    {std::string_view("\x76\x2f\x31\x01", 4), ImageFormat::OpenExr},
    {"qoif", ImageFormat::Qoi},
    {"farbfeld", ImageFormat::Farbfeld},
};

bool is_pnm_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes) {
    // Empty or short input gives a short head; longer signatures then fail to match, and the size
    // checks below keep substr and indexing in range.
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 16));
    for (const auto& signature : kSignatures) {
        if (head.starts_with(signature.bytes))
            return signature.format;
    }
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, and other kinds of file also begin with
    // RIFF.
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
        return ImageFormat::WebP;
    if (head.size() >= 12 && (head.substr(4, 8) == "ftypavif" || head.substr(4, 8) == "ftypavis"))
        return ImageFormat::Avif;
    // The whitespace test keeps text such as P1x from matching, while P6 and a newline does.
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && is_pnm_space(head[2]))
        return ImageFormat::Pnm;
    return std::nullopt;
}

std::string_view format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "Png";
        case ImageFormat::Jpeg:
            return "Jpeg";
        case ImageFormat::Gif:
            return "Gif";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Tiff:
            return "Tiff";
        case ImageFormat::Dds:
            return "Dds";
        case ImageFormat::Bmp:
            return "Bmp";
        case ImageFormat::Ico:
            return "Ico";
        case ImageFormat::Hdr:
            return "Hdr";
        case ImageFormat::Avif:
            return "Avif";
        case ImageFormat::OpenExr:
            return "OpenExr";
        case ImageFormat::Qoi:
            return "Qoi";
        case ImageFormat::Pnm:
            return "Pnm";
        case ImageFormat::Farbfeld:
            return "Farbfeld";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "Unknown";
}

}  // namespace commands::image
