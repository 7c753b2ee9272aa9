#include "core/media_container.h"

#include <algorithm>
#include <array>

namespace core {
namespace {

bool has(std::string_view bytes, std::string_view signature, std::size_t offset = 0) {
    return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

constexpr MediaContainer kMp4{"mp4", "video/mp4", true};
constexpr MediaContainer kMov{"mov", "video/quicktime", true};
constexpr MediaContainer kM4a{"m4a", "audio/mp4", false};
constexpr MediaContainer kWebm{"webm", "video/webm", true};
constexpr MediaContainer kMatroska{"mkv", "video/x-matroska", true};
constexpr MediaContainer kAvi{"avi", "video/x-msvideo", true};
constexpr MediaContainer kWav{"wav", "audio/wav", false};
constexpr MediaContainer kMp3{"mp3", "audio/mpeg", false};
constexpr MediaContainer kAac{"aac", "audio/aac", false};
constexpr MediaContainer kOgg{"ogg", "audio/ogg", true};
constexpr MediaContainer kFlac{"flac", "audio/flac", false};

// An ISO media file opens with its "ftyp" box, whose major brand names the kind. Pictures share the box.
std::optional<MediaContainer> iso_media(std::string_view b) {
    if (!has(b, "ftyp", 4)) {
        // Older QuickTime files open with another top-level box.
        if (b.size() >= 8 && (has(b, "moov", 4) || has(b, "mdat", 4) || has(b, "wide", 4)))
            return kMov;
        return std::nullopt;
    }
    if (b.size() < 12)
        return std::nullopt;
    const std::string_view brand = b.substr(8, 4);
    static constexpr std::array<std::string_view, 13> kPictures = {
        "avif", "avis", "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "jpeg", "crx ", "jxl "};
    if (std::ranges::find(kPictures, brand) != kPictures.end())
        return std::nullopt;
    if (brand == "qt  ")
        return kMov;
    if (brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "F4A ")
        return kM4a;
    return kMp4;
}

// The DocType element sits within the first bytes of the EBML header.
MediaContainer matroska(std::string_view b) {
    return b.substr(0, kMediaSignatureLength).find("webm") != std::string_view::npos ? kWebm : kMatroska;
}

// An MPEG audio frame: 11 sync bits, then the version and layer; layer bits 00 mark an ADTS (AAC) stream.
std::optional<MediaContainer> mpeg_audio(std::string_view b) {
    if (b.size() < 4 || static_cast<std::uint8_t>(b[0]) != 0xFF)
        return std::nullopt;
    const auto second = static_cast<std::uint8_t>(b[1]);
    if ((second & 0xE0) != 0xE0)
        return std::nullopt;
    const int layer = (second >> 1) & 0x3;
    if (layer == 0)
        return (second & 0xF6) == 0xF0 ? std::optional(kAac) : std::nullopt;
    const int bitrate = static_cast<std::uint8_t>(b[2]) >> 4;
    const int rate = (static_cast<std::uint8_t>(b[2]) >> 2) & 0x3;
    const int version = (second >> 3) & 0x3;
    if (version == 1 || bitrate == 0xF || rate == 0x3)
        return std::nullopt;
    return kMp3;
}

}  // namespace

std::optional<MediaContainer> media_container(std::span<const std::uint8_t> head) {
    const std::string_view b(reinterpret_cast<const char*>(head.data()), head.size());
    if (has(b, "RIFF") && b.size() >= 12) {
        if (has(b, "WAVE", 8))
            return kWav;
        if (has(b, "AVI ", 8))
            return kAvi;
        return std::nullopt;
    }
    if (has(b, "\x1A\x45\xDF\xA3"))
        return matroska(b);
    if (has(b, "ID3"))
        return kMp3;
    if (has(b, "OggS"))
        return kOgg;
    if (has(b, "fLaC"))
        return kFlac;
    if (auto iso = iso_media(b))
        return iso;
    return mpeg_audio(b);
}

}  // namespace core
