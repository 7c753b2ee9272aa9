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
    constexpr std::size_t kDocTypeWithin = 64;
    return b.substr(0, kDocTypeWithin).find("webm") != std::string_view::npos ? kWebm : kMatroska;
}

std::uint8_t at(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
}

// An ID3v2 tag: a version of 2 to 4, no flag that version leaves undefined, and a size of four 7-bit
// bytes. A text that merely begins with "ID3" fails on its fourth byte already.
bool id3_tag(std::string_view b) {
    if (!has(b, "ID3") || b.size() < 10)
        return false;
    const std::uint8_t major = at(b, 3);
    if (major < 2 || major > 4 || at(b, 4) == 0xFF)
        return false;
    const std::uint8_t undefined_flags = major == 2 ? 0x3F : major == 3 ? 0x1F : 0x0F;
    if ((at(b, 5) & undefined_flags) != 0)
        return false;
    return std::ranges::all_of(b.substr(6, 4), [](char c) { return (static_cast<std::uint8_t>(c) & 0x80) == 0; });
}

// An MPEG audio frame header: 11 sync bits, the version, the layer, the bitrate and sample-rate
// indexes. Layer bits 00 mark an ADTS (AAC) stream instead, which has no frame length of this kind.
struct MpegFrame {
    std::uint8_t version_and_layer;  // the second byte without its protection bit
    int rate_index;
    std::size_t length;  // bytes up to the next frame's header
};

std::optional<MpegFrame> mpeg_frame(std::string_view b, std::size_t offset) {
    if (b.size() < offset + 4 || at(b, offset) != 0xFF || (at(b, offset + 1) & 0xE0) != 0xE0)
        return std::nullopt;
    const std::uint8_t second = at(b, offset + 1);
    const std::uint8_t third = at(b, offset + 2);
    const int version = (second >> 3) & 0x3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const int layer = (second >> 1) & 0x3;    // 1: layer III, 2: layer II, 3: layer I
    const int bitrate_index = third >> 4;     // 0: free format, whose frames have no length to check
    const int rate_index = (third >> 2) & 0x3;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 0xF || rate_index == 3)
        return std::nullopt;
    // Bitrates in kbit/s: MPEG 1 layers I, II, III, then MPEG 2 and 2.5 layer I, then their layers II and III.
    static constexpr int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr int kSampleRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const long bitrate = kBitrates[table][bitrate_index] * 1000L;
    const long rate = kSampleRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const long padding = (third >> 1) & 0x1;
    long length = 0;
    if (layer == 3)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && !mpeg1)
        length = 72 * bitrate / rate + padding;
    else
        length = 144 * bitrate / rate + padding;
    return MpegFrame{static_cast<std::uint8_t>(second & 0xFE), rate_index, static_cast<std::size_t>(length)};
}

// MP3 without a tag, or ADTS AAC. A lone frame header is two bytes any binary (a UTF-16 text's byte-order
// mark among them) can open with: an MP3 counts only when the next frame's header follows where the
// first frame ends.
std::optional<MediaContainer> mpeg_audio(std::string_view b) {
    if (b.size() < 4 || at(b, 0) != 0xFF)
        return std::nullopt;
    const std::uint8_t second = at(b, 1);
    if ((second & 0xF6) == 0xF0)
        return kAac;
    const auto first = mpeg_frame(b, 0);
    if (!first)
        return std::nullopt;
    const auto next = mpeg_frame(b, first->length);
    if (!next || next->version_and_layer != first->version_and_layer || next->rate_index != first->rate_index)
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
    if (id3_tag(b))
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
