// Reading local files for the front end: the MIME table and the two readers' replies and failures.
#include "commands/image/file_bytes.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

}  // namespace

TEST(ImageFileBytes, MimeTypeFromTheEndOfThePath) {
    struct Case {
        const char* path;
        const char* mime;
    };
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

    auto empty = read_image_file_bytes((temp / "empty.png").string()).value();
    EXPECT_EQ(to_json_text(empty), R"({"base64":"","mimeType":"image/png"})");
    EXPECT_TRUE(logs.contains("Reading image file bytes (base64): " + (temp / "empty.png").string()));
    EXPECT_EQ(to_json_text(read_image_file_bytes((temp / "notes.txt").string()).value()),
              R"({"base64":"aGVsbG8=","mimeType":"application/octet-stream"})");
    EXPECT_EQ(load_image((temp / "empty.png").string()).value(), "data:image/png;base64,");
    EXPECT_EQ(load_image((temp / "notes.txt").string()).value(), "data:application/octet-stream;base64,aGVsbG8=");
    EXPECT_TRUE(logs.contains("Loading image from: " + (temp / "notes.txt").string()));

    EXPECT_EQ(read_image_file_bytes((temp / "missing.png").string()).error(),
              "Failed to read image file: No such file or directory (os error 2)");
    EXPECT_EQ(load_image((temp / "missing.png").string()).error(),
              "Failed to read file: No such file or directory (os error 2)");
    EXPECT_EQ(read_image_file_bytes(temp.path().string()).error(),
              "Failed to read image file: Is a directory (os error 21)");
    EXPECT_EQ(load_image(temp.path().string()).error(), "Failed to read file: Is a directory (os error 21)");
}
