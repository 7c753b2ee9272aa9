// What kind of audio or video file some bytes are, read from the container's signature in their first
// bytes. Media are filed, saved and exported under the extension of the container they really are,
// whatever name or MIME type they came with; bytes that show no container are no audio or video file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace core {

struct MediaContainer {
    std::string_view extension;  // lower case, without the dot: "mp4", "webm", "wav" ...
    std::string_view mime;
    bool can_hold_video;  // false for containers of sound alone (WAV, MP3, M4A, FLAC, AAC)
};

// How many leading bytes the signatures need at most (an MP3 is told by its first frame and the header of
// the next, which the longest frames put 2,881 bytes on); callers may pass the whole file.
inline constexpr std::size_t kMediaSignatureLength = 4096;

// The container the leading bytes show: MP4, MOV or M4A (ISO media), WebM or Matroska, AVI, WAV, MP3 (an
// ID3v2 tag, or two MPEG audio frames in a row), AAC (ADTS), OGG or FLAC. Nothing for any other bytes,
// pictures (HEIF and AVIF share the ISO media box) and text (UTF-16 with its byte-order mark too) included.
std::optional<MediaContainer> media_container(std::span<const std::uint8_t> head);

}  // namespace core
