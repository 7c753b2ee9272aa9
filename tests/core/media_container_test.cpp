// Audio and video containers told by their opening bytes, and everything else (pictures, text, cut heads)
// told apart from them.
#include "core/media_container.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/gst_media.h"
#include "support/media_heads.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using test_support::bytes_of;

// Puts a zero byte after each character, which is right for ASCII alone: "ab" becomes 61 00 62 00.
// The braces matter: they build a string of the two listed characters, whereas parentheses would
// mean a count of c zero bytes.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(MediaContainer, SignatureTable) {
    struct Case {
        const char* name;
        std::string head;
        const char* extension;  // nullptr: no audio or video container
        bool video = false;
    };
    // The s suffix keeps the bytes after an embedded \0, which a plain literal would lose when
    // turned into a string. Literals are split after \x14, \x18 and \x1c before ftyp because the f
    // would otherwise be read as one more hex digit. That leading number is the box size: in the
    // mp42 row 0x14 is 20, five fields of four bytes. The lone MP3 header means 128 kbit/s at 44.1
    // kHz, a frame of 144 * 128000 / 44100 = 417 bytes, so the 600 zeros reach past the place
    // where a second header would stand. The UTF-16 mark FF FE also has the eleven set bits of a
    // frame sync.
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
        {"ID3 tag", "ID3\x04\0\0\0\0\0\0"s, "mp3", false},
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
        // Text is no sound: a lone frame header with no second one where the frame ends, and "ID3" with
        // no tag version after it.
        {"lone MP3 frame header", "\xFF\xFB\x90\x64"s + std::string(600, '\0'), nullptr},
        {"UTF-16LE text", "\xFF\xFE"s + utf16le("saved notes: the rain scene, take two"), nullptr},
        {"UTF-16LE Chinese text", "\xFF\xFE\x14\x7B\xB0\x8B"s + utf16le(" of the rain scene"), nullptr},
        {"text beginning ID3", "ID3 tags name the artist and the title", nullptr},
        {"ID3 tag of an unknown version", "ID3\x05\0\0\0\0\0\0"s, nullptr},
        {"ID3 tag with an undefined flag", "ID3\x03\0\x01\0\0\0\0"s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = core::media_container(bytes_of(c.head));
        // Rows without an extension expect no result and stop here, so the null pointer is never
        // compared below. The streamed found->extension is evaluated when the expectation fails,
        // which is when there is a result to read.
        if (!c.extension) {
            EXPECT_FALSE(found) << found->extension;
            continue;
        }
        // An assertion rather than an expectation, because the next lines dereference the result.
        // A failure here ends the test, and later rows do not run.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->extension, c.extension);
        EXPECT_EQ(found->can_hold_video, c.video);
    }
}

// Real files of every kind a user brings, made by GStreamer.
TEST(MediaContainer, RealFiles) {
    // The files are made while the test runs, so without GStreamer there is nothing to check and
    // the test counts as skipped, not failed.
    if (!test_support::have_gstreamer())
        GTEST_SKIP() << test_support::kNeedsGstreamer;
    using test_support::kGstSound;
    using test_support::kGstVideo;
    struct Case {
        const char* name;
        std::string pipeline;
        const char* extension;
    };
    // The two MPEG 2 rows bring their own source because the sample rate decides the MPEG version:
    // 22050 Hz gives MPEG 2 and 8000 Hz gives MPEG 2.5. Sound alone from mp4mux is expected as
    // mp4, whereas the signature table gets m4a from the M4A brand.
    const Case cases[] = {
        {"H.264 in MP4", kGstVideo + "x264enc ! mp4mux", "mp4"},
        {"H.264 in MOV", kGstVideo + "x264enc ! qtmux", "mov"},
        {"VP8 in WebM", kGstVideo + "vp8enc ! webmmux", "webm"},
        {"H.264 in Matroska", kGstVideo + "x264enc ! matroskamux", "mkv"},
        {"WAV", kGstSound + "wavenc", "wav"},
        {"MP3", kGstSound + "lamemp3enc", "mp3"},
        {"MP3 with an ID3 tag", kGstSound + "taginject tags=title=Tone ! lamemp3enc ! id3v2mux", "mp3"},
        {"MPEG 2 MP3", "audiotestsrc num-buffers=20 ! audio/x-raw,rate=22050 ! lamemp3enc", "mp3"},
        {"MPEG 2.5 MP3", "audiotestsrc num-buffers=20 ! audio/x-raw,rate=8000 ! lamemp3enc", "mp3"},
        {"Vorbis in OGG", kGstSound + "vorbisenc ! oggmux", "ogg"},
        {"FLAC", kGstSound + "flacenc", "flac"},
        {"AAC in MP4 (M4A)", kGstSound + "voaacenc ! mp4mux", "mp4"},
        {"Opus in WebM", kGstSound + "opusenc ! webmmux", "webm"},
    };
    test_support::TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = test_support::gst_media(c.pipeline, temp.path());
        // Stops on a pipeline that failed and shows its error, before the bytes are dereferenced.
        ASSERT_TRUE(bytes) << bytes.error();
        const auto found = core::media_container(bytes_of(*bytes));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->extension, c.extension);
    }
}

}  // namespace
