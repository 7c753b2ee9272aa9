// Audio and video containers told by their opening bytes, and everything else (pictures, text, cut heads)
// told apart from them.
#include "core/media_container.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/media_heads.h"

namespace {

using namespace std::string_literals;
using test_support::bytes_of;

TEST(MediaContainer, SignatureTable) {
    struct Case {
        const char* name;
        std::string head;
        const char* extension;  // nullptr: no audio or video container
        bool video = false;
    };
    const Case cases[] = {
        {"MP4", test_support::kMp4Head, "mp4", true},
        {"MP4 of another brand",
         "\0\0\0\x14"
         "ftypmp42\0\0\0\0mp42"s,
         "mp4", true},
        {"QuickTime",
         "\0\0\0\x14"
         "ftypqt  \0\0\x02\0qt  "s,
         "mov", true},
        {"QuickTime without ftyp", "\0\0\0\x08wide\0\0\0\0mdat"s, "mov", true},
        {"M4A",
         "\0\0\0\x18"
         "ftypM4A \0\0\x02\0M4A isom"s,
         "m4a", false},
        {"WebM", test_support::kWebmHead, "webm", true},
        {"Matroska", "\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s, "mkv", true},
        {"AVI", "RIFF\0\0\0\0AVI LIST"s, "avi", true},
        {"WAV", test_support::kWavHead, "wav", false},
        {"MP3 with ID3", "ID3\x04\0\0\0\0\0\0"s, "mp3", false},
        {"MP3 frame", "\xFF\xFB\x90\x64"s, "mp3", false},
        {"ADTS AAC", "\xFF\xF1\x50\x80\x02\x1F\xFC"s, "aac", false},
        {"OGG", "OggS\0\x02\0\0"s, "ogg", true},
        {"FLAC", "fLaC\0\0\0\x22"s, "flac", false},
        {"text named as a video", "not a video at all", nullptr},
        {"empty", "", nullptr},
        {"HTML error page", "<!DOCTYPE html><html>", nullptr},
        {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, nullptr},
        {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, nullptr},
        {"HEIC photo",
         "\0\0\0\x18"
         "ftypheic\0\0\0\0mif1heic"s,
         nullptr},
        {"AVIF picture",
         "\0\0\0\x1c"
         "ftypavif\0\0\0\0avifmif1miaf"s,
         nullptr},
        {"WebP picture", "RIFF\0\0\0\0WEBPVP8 "s, nullptr},
        {"RIFF cut short", "RIFF\0\0\0"s, nullptr},
        {"ftyp box cut short",
         "\0\0\0\x18"
         "ftypis"s,
         nullptr},
        {"frame sync with a bad bitrate", "\xFF\xFF\xFF\xFF"s, nullptr},
        {"frame sync cut short", "\xFF\xFB"s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = core::media_container(bytes_of(c.head));
        if (!c.extension) {
            EXPECT_FALSE(found) << found->extension;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->extension, c.extension);
        EXPECT_EQ(found->can_hold_video, c.video);
    }
}

}  // namespace
