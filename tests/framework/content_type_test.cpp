/*
 * Checks how a content type is picked from a file's path and first bytes, using one table of
 * cases. A known signature in the bytes comes first, then the ending of the name, and text/html is
 * left when neither is known. The svg ending is an exception that beats XML content.
 */
#include "framework/schemes/content_type.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(ContentType, SignaturesThenEndings) {
    struct Case {
        const char* name;
        std::string path;
        std::string head;
        std::string type;
    };
    // The s suffix keeps the full length of heads with zero bytes; as plain C strings the mp4 head
    // would be empty. Those heads are also split before ftyp because f is a hex digit, and \x18f
    // would be read as one escape. An empty head leaves only the ending to decide, and A.JS fails
    // to match .js, so it gets text/html.
    const Case cases[] = {
        {"png", "a.png", "\x89PNG\r\n\x1a\n...."s, "image/png"},
        {"jpeg under png name", "a.png", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
        {"webp", "a.bin", "RIFF\0\0\0\0WEBPVP8 "s, "image/webp"},
        {"wav", "a", "RIFF\0\0\0\0WAVEfmt "s, "audio/x-wav"},
        {"mp4", "clip",
         "\0\0\0\x18"
         "ftypisom"s,
         "video/mp4"},
        {"quicktime", "clip",
         "\0\0\0\x14"
         "ftypqt  "s,
         "video/quicktime"},
        {"heif", "photo",
         "\0\0\0\x18"
         "ftypheic"s,
         "image/heif"},
        {"webm", "v", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
        {"mp3", "s", "ID3\x04"s, "audio/mpeg"},
        {"ogg", "s", "OggS"s, "audio/ogg"},
        {"woff2", "f.woff2", "wOF2"s, "application/font-woff"},
        {"ttf", "f.ttf", "\0\x01\0\0\0"s, "application/font-sfnt"},
        {"pdf", "d", "%PDF-1.7"s, "application/pdf"},
        {"wasm", "m.wasm", "\0asm\x01\0\0\0"s, "application/wasm"},
        {"html by doctype", "x.js", "  <!DOCTYPE html>"s, "text/html"},
        {"html by tag", "x", "<div class=a>"s, "text/html"},
        {"xml", "x", "<?xml version"s, "text/xml"},
        {"svg by ending wins over content", "x.svg", "<?xml version"s, "image/svg+xml"},
        {"js", "a.js", "export {}"s, "text/javascript"},
        {"mjs", "a.mjs", "import x"s, "text/javascript"},
        {"css", "a.css", "body{}"s, "text/css"},
        {"json", "a.json", "{}"s, "application/json"},
        {"jsonld", "a.jsonld", "{}"s, "application/ld+json"},
        {"ico by ending", "a.ico", "xx"s, "image/vnd.microsoft.icon"},
        {"txt", "a.txt", "hello"s, "text/plain"},
        {"bin", "a.bin", "\x01\x02"s, "application/octet-stream"},
        {"ending is case-sensitive", "A.JS", "x"s, "text/html"},
        {"glb", "m.glb", "glTF\x02\0\0\0"s, "text/html"},
        {"markdown", "n.md", "# Notes"s, "text/html"},
        {"no dot", "LICENSE", "MIT License"s, "text/html"},
        {"empty", "a.css", ""s, "text/css"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the loop goes on after a failed check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fw::content_type_for(c.path, c.head), c.type);
    }
}

}  // namespace
