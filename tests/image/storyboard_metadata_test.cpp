// Storyboard metadata in PNG files: the chunk written, and every way of reading it back.
#include "commands/image/storyboard_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_chunks.h"
#include "image_fixtures.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace {

using test_support::bytes_of;

using namespace commands::image;
using image_test::Bytes;

// Builds small PNG files chunk by chunk and checks how storyboard metadata is written into them
// and read back. The helpers make text chunk payloads, png_with splices the chunks into a 2x2
// image, and outcome folds the results of a read into one string, so a table can compare records,
// absence and errors alike. The tests then cover the layout of the written chunk, which chunk wins
// on reading, the cap on inflated text, and the commands that work on files and the store.
Bytes compressed(std::string_view text) {
    uLongf size = compressBound(text.size());
    Bytes out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    // compress takes the buffer's capacity in size and leaves the real length there, so the unused
    // tail has to be cut before the bytes go into a chunk.
    out.resize(size);
    return out;
}

// The three PNG text chunk types all start with the keyword and a zero byte; only what follows
// differs, so the callers build that part and pass it as rest.
Bytes keyed(std::string_view keyword, const Bytes& rest) {
    Bytes out = bytes_of(keyword);
    out.push_back(0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The four bytes after the keyword's terminator are the compression flag, the compression method
// (0 is deflate), and the terminators of an empty language tag and an empty translated keyword.
Bytes itxt(std::string_view keyword, std::string_view text, bool compress_it = false) {
    Bytes rest = {static_cast<std::uint8_t>(compress_it), 0, 0, 0};
    const Bytes body = compress_it ? compressed(text) : bytes_of(text);
    rest.insert(rest.end(), body.begin(), body.end());
    return image_test::png_chunk("iTXt", keyed(keyword, rest));
}

// The text goes in byte for byte, without conversion to Latin-1. The "tEXt is Latin-1" case relies
// on that to place UTF-8 bytes in such a chunk.
Bytes text_chunk(std::string_view keyword, std::string_view text) {
    return image_test::png_chunk("tEXt", keyed(keyword, bytes_of(text)));
}

// Takes bytes that are already deflated, so a case can also pass a stream that does not inflate.
// The single zero ahead of them is the compression method.
Bytes ztxt(std::string_view keyword, const Bytes& deflated) {
    Bytes rest = {0};
    rest.insert(rest.end(), deflated.begin(), deflated.end());
    return image_test::png_chunk("zTXt", keyed(keyword, rest));
}

// A small PNG with the chunks put right after IHDR, and others after the image data.
Bytes png_with(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {}) {
    Bytes png = image_test::png_of(image_test::gradient(2, 2));
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum.
    Bytes out(png.begin(), png.begin() + 33);
    for (const auto& chunk : before)
        out.insert(out.end(), chunk.begin(), chunk.end());
    // IEND carries no data, so it is 12 bytes: length, type and checksum. The iterator points into
    // png, which must stay unchanged until the last insert below.
    const auto iend = png.end() - 12;
    out.insert(out.end(), png.begin() + 33, iend);
    for (const auto& chunk : after)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), iend, png.end());
    return out;
}

// A read has three results: an error, success without a record, and a record. The word "none"
// cannot be mistaken for a record, since a serialized record starts with a brace.
std::string outcome(const Bytes& png) {
    auto read = read_storyboard_metadata(png);
    if (!read)
        return read.error();
    return *read ? serialize_storyboard_metadata(**read) : "none";
}

constexpr std::string_view kKey = "StoryboardMetadata";

}  // namespace

TEST(StoryboardMetadata, TheChunkFollowsTheHeaderAndNothingElseSurvives) {
    const StoryboardImageMetadata record{2, 3, {}};
    const std::string text = serialize_storyboard_metadata(record);
    EXPECT_EQ(text, R"({"gridRows":2,"gridCols":3,"frameNotes":[]})");
    EXPECT_EQ(text.size(), 43u);

    // A 16-bit source with a text chunk of its own and an earlier record.
    const Image source = decode_image(png_with({text_chunk("Comment", "old"),
                                                itxt(kKey, R"({"gridRows":9,"gridCols":9,"frameNotes":[]})")}))
                             .value();
    // Two bytes per sample, so 3 x 2 pixels need 12 bytes. This layout can only reach the expected
    // 8-bit RGBA output by being converted.
    Image grey16{3, 2, PixelLayout::L16, Bytes(3 * 2 * 2, 0x80)};
    for (const Image& image : {source, grey16}) {
        const Bytes png = embed_storyboard_metadata(image, record).value();
        std::vector<std::string> types;
        // Walks the chunks by hand, starting after the 8-byte signature, so the check does not
        // depend on the reader under test.
        std::size_t at = 8;
        while (at + 8 <= png.size()) {
            const std::uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
            types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
            if (types.back() == "iTXt") {
                // 18 bytes of keyword, 5 zero bytes and 43 bytes of JSON make 66. The five zeros
                // are the keyword's terminator, the flag, the method and the two empty strings'
                // terminators; a zero flag means the text is stored uncompressed.
                EXPECT_EQ(length, 66u);
                const std::string data(png.begin() + at + 8, png.begin() + at + 8 + length);
                EXPECT_EQ(data, std::string(kKey) + std::string(5, '\0') + text);
            }
            // The length counts only the data, so 12 more bytes step over the length field, the
            // type and the checksum.
            at += 12 + length;
        }
        // The full list is compared, so a leftover Comment chunk or a second record from the
        // source would fail here, and so would a record placed after IDAT.
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "iTXt", "IDAT", "IEND"}));
        // Offset 24 is 8 for the signature, 8 for IHDR's length and type, and 8 for width and
        // height.
        EXPECT_EQ(png[24], 8);  // bit depth
        EXPECT_EQ(png[25], 6);  // RGBA
        EXPECT_EQ(decode_image(png)->layout, PixelLayout::Rgba8);
        EXPECT_EQ(outcome(png), text);
    }
}

TEST(StoryboardMetadata, ReadingChunks) {
    const std::string notes = R"({"gridRows":1,"gridCols":2,"frameNotes":["远景 山","近景"]})";
    const std::string other = R"({"gridRows":7,"gridCols":7,"frameNotes":[]})";
    Bytes bad_crc = itxt(kKey, other);
    // The checksum is the chunk's last field, so flipping one bit there leaves length, type and
    // data intact and only the CRC comparison can fail.
    bad_crc.back() ^= 1;
    struct Case {
        const char* name;
        Bytes png;
        std::string outcome;
    };
    // The chunk type decides the order, tEXt then iTXt then zTXt, not the position in the file,
    // and a bad winner is an error with no fallback to the next type. In the Latin-1 case the two
    // UTF-8 bytes of "é", C3 and A9, are each read as one character. Error columns count from 1:
    // the second gridCols key closes at column 37.
    const Case cases[] = {
        {"Chinese notes", png_with({itxt(kKey, notes)}), notes},
        {"tEXt wins over iTXt", png_with({itxt(kKey, notes), text_chunk(kKey, other)}), other},
        {"an invalid tEXt still decides", png_with({text_chunk(kKey, "{}"), itxt(kKey, notes)}),
         "Invalid storyboard metadata JSON: missing field `gridRows` at line 1 column 2"},
        {"iTXt wins over zTXt", png_with({ztxt(kKey, compressed(other)), itxt(kKey, notes)}), notes},
        {"zTXt", png_with({ztxt(kKey, compressed(other))}), other},
        {"compressed iTXt", png_with({itxt(kKey, notes, true)}), notes},
        {"tEXt is Latin-1", png_with({text_chunk(kKey, R"({"gridRows":1,"gridCols":1,"frameNotes":["é"]})")}),
         R"({"gridRows":1,"gridCols":1,"frameNotes":["Ã©"]})"},
        {"keyword case matters", png_with({itxt("storyboardmetadata", notes)}), "none"},
        {"after the image data", png_with({}, {itxt(kKey, notes)}), "none"},
        {"no chunk", png_with({}), "none"},
        {"bad checksum", png_with({text_chunk("Comment", "x"), bad_crc}),
         "Failed to decode PNG metadata: CRC error: expected 0x"},
        {"not a PNG", bytes_of("GIF89a"), "Failed to decode PNG metadata: Invalid PNG signature."},
        {"corrupt iTXt stream", png_with({image_test::png_chunk("iTXt", keyed(kKey, Bytes{1, 0, 0, 0, 1, 2, 3}))}),
         "Failed to decode iTXt metadata text: corrupt deflate stream"},
        {"corrupt zTXt stream", png_with({ztxt(kKey, Bytes{1, 2, 3})}),
         "Failed to decode zTXt metadata text: corrupt deflate stream"},
        {"iTXt not UTF-8", png_with({itxt(kKey, "\xff")}),
         "Failed to decode iTXt metadata text: invalid utf-8 sequence"},
        {"duplicate key", png_with({itxt(kKey, R"({"gridRows":1,"gridCols":1,"gridCols":1,"frameNotes":[]})")}),
         "Invalid storyboard metadata JSON: duplicate field `gridCols` at line 1 column 37"},
        {"array form", png_with({itxt(kKey, " [1, 2, []]\n")}), R"({"gridRows":1,"gridCols":2,"frameNotes":[]})"},
        {"null", png_with({itxt(kKey, "null")}),
         "Invalid storyboard metadata JSON: invalid type: null, expected struct StoryboardImageMetadata at line 1 "
         "column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the start is compared, which lets the checksum case stop before the computed
        // values.
        EXPECT_TRUE(outcome(c.png).starts_with(c.outcome)) << outcome(c.png);
    }
}

TEST(StoryboardMetadata, InflatedTextIsCappedWhileItInflates) {
    // One byte past the limit. A run of blanks deflates to a tiny fraction of that, so the refusal
    // has to come from the inflated size and not from the chunk's size.
    const std::string huge(kMaxMetadataTextBytes + 1, ' ');
    EXPECT_EQ(outcome(png_with({itxt(kKey, huge, true)})),
              "Failed to decode iTXt metadata text: inflated text exceeds the limit of 8388608 bytes");
    EXPECT_EQ(outcome(png_with({ztxt(kKey, compressed(huge))})),
              "Failed to decode zTXt metadata text: inflated text exceeds the limit of 8388608 bytes");
}

TEST(StoryboardMetadata, ZeroSidesFailInThePixelData) {
    // The pixel buffer is empty, which matches 0 x 2 pixels, so the zero width is the only thing
    // wrong with the image.
    EXPECT_TRUE(embed_storyboard_metadata(Image{0, 2, PixelLayout::Rgba8, {}}, {})
                    .error()
                    .starts_with("Failed to encode PNG pixels: "));
}

TEST(StoryboardMetadata, CommandsRoundTripThroughTheStore) {
    test_support::TempDir temp;
    StoreFolders folders{temp / "appdata", temp / "bin"};
    const std::string root = (temp / "projects").string();
    const auto jpeg = image_test::jpeg_of(4, 4);
    test_support::write_file(temp / "in.jpg", std::string(jpeg.begin(), jpeg.end()));
    const StoryboardImageMetadata record{1, 2, {"第一", ""}};
    // The blank before the path shows that the source is trimmed. The input is a JPEG, yet what is
    // stored is a PNG, the format that can carry the record.
    auto stored = embed_storyboard_image_metadata(folders, " " + (temp / "in.jpg").string(), record, root, "p").value();
    EXPECT_TRUE(stored.starts_with(root + "/p/images/") && stored.ends_with(".png"));
    EXPECT_EQ(read_storyboard_image_metadata(folders, stored).value(), record);

    // The extension decides whether the bytes are looked at.
    EXPECT_EQ(read_storyboard_image_metadata(folders, (temp / "in.jpg").string()).value(), std::nullopt);
    // The same bytes as the stored PNG, record included, but without the .png extension the answer
    // is "no record" and not an error.
    std::filesystem::copy_file(stored, temp / "copy.bin");
    EXPECT_EQ(read_storyboard_image_metadata(folders, (temp / "copy.bin").string()).value(), std::nullopt);
    std::filesystem::copy_file(temp / "in.jpg", temp / "fake.png");
    EXPECT_EQ(read_storyboard_image_metadata(folders, (temp / "fake.png").string()).error(),
              "Failed to decode PNG metadata: Invalid PNG signature.");

    EXPECT_EQ(read_storyboard_image_metadata(folders, "  ").error(), "Image source is empty");
    EXPECT_EQ(embed_storyboard_image_metadata(folders, "\t", record, root, "p").error(), "Image source is empty");
    // No file has this name with the extra "x". The first 33 characters are exactly the expected
    // sentence; whatever follows it is left out of the comparison.
    EXPECT_EQ(embed_storyboard_image_metadata(folders, (temp / "fake.png").string() + "x", record, root, "p")
                  .error()
                  .substr(0, 33),
              "Failed to read local image source");
    // This file can be read but holds no known image format, so the failure comes from the
    // decoding step and has a different message.
    test_support::write_file(temp / "junk.png", "junk");
    EXPECT_EQ(embed_storyboard_image_metadata(folders, (temp / "junk.png").string(), record, root, "p").error(),
              "Failed to decode image for metadata embedding: The image format could not be determined");
}
