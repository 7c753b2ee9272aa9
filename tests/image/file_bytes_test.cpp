// Reading local files for the front end: the MIME table and the two readers' replies and failures.
#include "commands/image/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;
using namespace std::string_view_literals;

}  // namespace

// The type follows from the end of the path alone, without regard to case; the test creates no
// files for it. Both readers tested below put this type into their replies, so a change in the
// table changes what they send.
TEST(ImageFileBytes, MimeTypeFromTheEndOfThePath) {
    struct Case {
        const char* path;
        const char* mime;
    };
    // An extension needs a dot in the last part of the path: "png" alone and "/pics.png/readme"
    // have none. Image formats outside the table, such as svg and tiff, get the general type too,
    // and a byte that is not valid UTF-8 must not disturb the match.
    const Case cases[] = {
        {"/a/PHOTO.JPEG", "image/jpeg"},
        {"/a/clip.MOV", "video/quicktime"},
        {"/a/voice.m4a", "audio/mpeg"},
        {"x.png", "image/png"},
        {"x.jpg", "image/jpeg"},
        {"x.gif", "image/gif"},
        {"x.webp", "image/webp"},
        {"x.bmp", "image/bmp"},
        {"x.mp4", "video/mp4"},
        {"x.webm", "video/webm"},
        {"x.mp3", "audio/mpeg"},
        {"x.wav", "audio/wav"},
        {"x.ogg", "audio/ogg"},
        {"x.flac", "audio/flac"},
        {"x.aac", "audio/aac"},
        {"x.svg", "application/octet-stream"},
        {"x.tiff", "application/octet-stream"},
        {"x.jfif", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"png", "application/octet-stream"},
        {"a.b", "application/octet-stream"},
        {"/pics.png/readme", "application/octet-stream"},
        {"/x/\xff.PNG", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mime_type_for_path(c.path), c.mime);
    }
}

TEST(ImageFileBytes, ReadersReplyBase64AndDataUrls) {
    test_support::TempDir temp;
    test_support::write_file(temp / "empty.png", "");
    test_support::write_file(temp / "notes.txt", "hello");
    test_support::LogCapture logs;

    // An empty file is not an error: the base64 is empty and the type still comes from the name.
    auto empty = read_image_file_bytes((temp / "empty.png").string()).value();
    EXPECT_EQ(to_json_text(empty), R"({"base64":"","mimeType":"image/png"})");
    EXPECT_TRUE(logs.contains("Reading image file bytes (base64): " + (temp / "empty.png").string()));
    EXPECT_EQ(to_json_text(read_image_file_bytes((temp / "notes.txt").string()).value()),
              R"({"base64":"aGVsbG8=","mimeType":"application/octet-stream"})");
    EXPECT_EQ(load_image((temp / "empty.png").string()).value(), "data:image/png;base64,");
    EXPECT_EQ(load_image((temp / "notes.txt").string()).value(), "data:application/octet-stream;base64,aGVsbG8=");
    EXPECT_TRUE(logs.contains("Loading image from: " + (temp / "notes.txt").string()));

    // Both readers pass on the system's message but put different prefixes before it, so the two
    // texts cannot be merged.
    EXPECT_EQ(read_image_file_bytes((temp / "missing.png").string()).error(),
              "Failed to read image file: No such file or directory (os error 2)");
    EXPECT_EQ(load_image((temp / "missing.png").string()).error(),
              "Failed to read file: No such file or directory (os error 2)");
    // On Linux a directory can be opened for reading and fails only at the read itself, so that
    // later error has to be reported as well.
    EXPECT_EQ(read_image_file_bytes(temp.path().string()).error(),
              "Failed to read image file: Is a directory (os error 21)");
    EXPECT_EQ(load_image(temp.path().string()).error(), "Failed to read file: Is a directory (os error 21)");
}

// A picture is handed over whole: a file over the limit is refused before a byte of it is read, and the
// reply's room is taken first (for base64 of the file's size), its refusal the reader's error.
TEST(ImageFileBytes, ReadersRefuseOversizeFilesAndWaitForRoomBeforeReading) {
    test_support::TempDir temp;
    const auto oversize = temp / "huge.png";
    test_support::write_file(oversize, "");
    // 256 << 20 is 268435456, the limit itself, so this file is too large by a single byte.
    std::filesystem::resize_file(oversize, (256u << 20) + 1);  // sparse: nothing to read would be quick
    EXPECT_EQ(read_image_file_bytes(oversize.string()).error(),
              "Failed to read image file: file is larger than the limit of 268435456 bytes (268435457 bytes)");
    EXPECT_EQ(load_image(oversize.string()).error(),
              "Failed to read file: file is larger than the limit of 268435456 bytes (268435457 bytes)");

    test_support::write_file(temp / "p.png", std::string(300, 'p'));
    std::vector<std::uint64_t> asked;
    // Notes each request and refuses it. The entries in asked show that each reader asks once, and
    // the errors below show that the refusal reaches the caller behind the reader's own prefix.
    const fw::ReplyRoom no_room = [&](std::uint64_t bytes) -> Status {
        asked.push_back(bytes);
        return std::unexpected(std::string("no room"));
    };
    EXPECT_EQ(read_image_file_bytes((temp / "p.png").string(), no_room).error(), "Failed to read image file: no room");
    EXPECT_EQ(load_image((temp / "p.png").string(), no_room).error(), "Failed to read file: no room");
    // 300 bytes are 400 in base64; the reply's few words around them come on top.
    ASSERT_EQ(asked.size(), 2u);
    // 300 bytes are 100 groups of three, each turned into four characters. The lower bound adds
    // the JSON text around them, while the upper one keeps the request close to the real size.
    // Only the first request is measured, since load_image wraps its base64 differently.
    EXPECT_GE(asked[0], 400u + R"({"base64":"","mimeType":"image/png"})"sv.size());
    EXPECT_LE(asked[0], 500u);
    const fw::ReplyRoom room = [](std::uint64_t) -> Status { return {}; };
    // With room granted the length is exact: 300 divides by three, so the base64 has no padding.
    EXPECT_EQ(load_image((temp / "p.png").string(), room).value().size(), 400u + "data:image/png;base64,"sv.size());
}
