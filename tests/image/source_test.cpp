// Image sources: every form the front end uses, and the texts of their
// failures.
#include "commands/image/source.h"

#include <gtest/gtest.h>

#include "commands/project_state/database.h"
#include "image_fixtures.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;
using namespace std::chrono_literals;
using test_support::LoopbackServer;
using test_support::Piece;
using test_support::Reply;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A reply without any Content-Type header.
Reply untyped(std::string body) {
    Reply reply;
    reply.body.push_back(Piece{std::move(body)});
    return reply;
}

class ImageSourceTest : public ::testing::Test {
  protected:
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", temp.path() / "bin"};
    // Set low so that the remote tests can pass the limits quickly: a body of 101 bytes is too
    // long, and a pause of two seconds outlasts the 300 ms of allowed silence.
    RemoteSourceLimits limits{.connect = 2s, .idle = 300ms, .max_bytes = 100};

    // "ok {extension} {bytes}" or the error, so a table row shows both.
    std::string outcome(std::string_view source) {
        auto resolved = resolve_image_source(folders, source, limits);
        return resolved ? "ok " + resolved->extension + " " + text_of(resolved->bytes) : resolved.error();
    }
};

}  // namespace

TEST_F(ImageSourceTest, DataUrls) {
    struct Case {
        const char* source;
        const char* outcome;
    };
    // The MIME type is read without regard to case, but the word base64 must be in small letters.
    // A missing type gives png, and an empty payload is no error. Without a comma the form itself
    // is invalid. Decoding errors name the byte and its offset in the payload: the line break is
    // byte 10 after the four characters "aGVs", and "_" is byte 95 after seven.
    const Case cases[] = {
        {"data:image/jpeg;base64,aGVsbG8=", "ok jpg hello"},
        {"data:;base64,aGVsbG8=", "ok png hello"},
        {"data:IMAGE/WEBP;base64,aGVsbG8=", "ok webp hello"},
        {"data:image/png;charset=x;base64,aGVsbG8=", "ok png hello"},
        {"data:video/mp4;base64,", "ok mp4 "},
        {"data:image/png;base64", "Invalid data URL format"},
        {"data:image/png;BASE64,aGVsbG8=", "Only base64 data URL is supported"},
        {"data:,aGVsbG8=", "Only base64 data URL is supported"},
        {"data:image/png;base64,aGVsbG8", "Failed to decode data URL: Invalid padding"},
        {"data:image/png;base64,aGVs\nbG8=", "Failed to decode data URL: Invalid symbol 10, offset 4."},
        {"data:image/png;base64,aGVsbG8_", "Failed to decode data URL: Invalid symbol 95, offset 7."},
        // Capitals or a text too short for the form: a path relative to the working folder, which is
        // the test's own empty folder (the build folder may hold a "data" of another test's making).
        {"DATA:image/png;base64,aGVsbG8=",
         "Failed to read local image source: No such file or directory (os error "
         "2)"},
        {"data",
         "Failed to read local image source: No such file or directory "
         "(os error 2)"},
    };
    // The working folder belongs to the whole process, so it is remembered here and put back after
    // the loop. The checks in between use EXPECT, as an ASSERT would return early and leave later
    // tests in a folder that is about to be deleted.
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directories(temp.path() / "cwd");
    std::filesystem::current_path(temp.path() / "cwd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(outcome(c.source), c.outcome);
    }
    std::filesystem::current_path(previous);
}

TEST_F(ImageSourceTest, FilesByUrlAndByPath) {
    auto dir = temp.path() / "pics";
    std::filesystem::create_directories(dir);
    test_support::write_file(dir / "a b.JPEG", "jpeg bytes");
    test_support::write_file(dir / "plain", "no extension");
    test_support::write_file(dir / "dot.", "dot");
    test_support::write_file(dir / "x.tar.GZ", "several");
    test_support::write_file(dir / ".hidden", "hidden");
    const std::string d = dir.string();
    struct Case {
        std::string source;
        std::string outcome;
    };
    const Case cases[] = {
        {"file://" + d + "/a%20b.JPEG", "ok jpg jpeg bytes"},
        {"file://file://" + d + "/a b.JPEG", "ok jpg jpeg bytes"},
        {d + "/a b.JPEG", "ok jpg jpeg bytes"},
        {d + "/plain", "ok png no extension"},
        {d + "/dot.", "ok png dot"},
        {d + "/x.tar.GZ", "ok gz several"},
        {d + "/.hidden", "ok png hidden"},
        {"file://" + d + "/missing.png",
         "Failed to read file:// image source: No such file or directory (os "
         "error 2)"},
        {d + "/missing.png",
         "Failed to read local image source: No such file or "
         "directory (os error 2)"},
        {d, "Failed to read local image source: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(outcome(c.source), c.outcome);
    }
    // The slash before a drive letter goes, %41 becomes "A", the malformed %zz stays as written,
    // and a plus sign is not turned into a blank.
    EXPECT_EQ(file_url_to_path("file:///C:/x%41%zz+"), "C:/xA%zz+");
    // A host is not treated specially: it stays as the first part of a path that is then relative.
    EXPECT_EQ(file_url_to_path("file://host/share/a.png"), "host/share/a.png");
    EXPECT_EQ(file_url_to_path("file:///a%FF.png"), "/a%FF.png") << "not UTF-8 once decoded: kept as written";
}

TEST_F(ImageSourceTest, AssetReferences) {
    ASSERT_TRUE(commands::project_state::open_projects_db(folders));  // the project rows the lookup reads
    auto assets = folders.app_data / "assets" / "p1";
    std::filesystem::create_directories(assets);
    // The reference names the file without its extension, so the lookup has to find f1.WEBP from
    // "f1" and report the extension in small letters.
    test_support::write_file(assets / "f1.WEBP", "asset bytes");
    struct Case {
        std::string source;
        std::string outcome;
    };
    // The prefix may be repeated and blanks around either part are dropped. A missing slash or a
    // blank second part is a format error, while a well-formed reference without a file is "not
    // found". Both texts quote the reference as it was given, closing blank included.
    const Case cases[] = {
        {"asset:p1/f1", "ok webp asset bytes"},
        {"asset:asset: p1 / f1 ", "ok webp asset bytes"},
        {"asset:p1", "Invalid file reference format: asset:p1"},
        {"asset:p1/ ", "Invalid file reference format: asset:p1/ "},
        {"asset:p1/nothing", "Asset file not found: asset:p1/nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(outcome(c.source), c.outcome);
    }
    // A project part of ".." would lead from the assets folder up into the application data
    // folder. Just the refusal is checked, not its text.
    EXPECT_FALSE(resolve_image_source(folders, "asset:../device_key", limits));
}

TEST_F(ImageSourceTest, RemoteAddresses) {
    LoopbackServer server;
    // The .jpg addresses set the name against the header: a Content-Type decides when there is
    // one, and the address is consulted when there is none. An unhelpful type such as
    // application/octet-stream gives png without a look at the address.
    server.on("GET", "/typed.jpg", Reply::text(200, "webp body", "image/webp"));
    server.on("GET", "/other.jpg", Reply::text(200, "other body", "application/octet-stream"));
    server.on("GET", "/untyped.jpg", untyped("jpeg body"));
    server.on("GET", "/untyped", untyped("plain body"));
    server.on("GET", "/moved", Reply::redirect(302, "/typed.jpg"));
    server.on("GET", "/gone", Reply::text(404, "not here"));
    server.on("GET", "/teapot", Reply::text(599, "odd"));
    // One byte over the limit of 100 set in the fixture.
    server.on("GET", "/big", Reply::text(200, std::string(101, 'b'), "image/png"));
    // The second piece comes two seconds after the first, long after the idle limit has run out.
    server.on("GET", "/stalls", Reply::paced(200, {"a", "b"}, 2s));
    struct Case {
        std::string path;
        std::string outcome;
    };
    // The query and the fragment do not hide the extension in "/untyped.jpg?size=2#top". After a
    // redirect the type of the final reply counts. 599 has no standard reason phrase, which brings
    // out the placeholder text.
    const Case cases[] = {
        {"/typed.jpg", "ok webp webp body"},
        {"/other.jpg", "ok png other body"},
        {"/untyped.jpg?size=2#top", "ok jpg jpeg body"},
        {"/untyped", "ok png plain body"},
        {"/moved", "ok webp webp body"},
        {"/gone", "Remote image request failed with status 404 Not Found"},
        {"/teapot", "Remote image request failed with status 599 <unknown status code>"},
        {"/big", "Failed to read remote image body: Maximum file size exceeded"},
        {"/stalls", "Failed to read remote image body: no data received for 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcome(server.url(c.path)), c.outcome);
    }
    // Port 1 on the loopback address is expected to have no listener, so the connection itself
    // fails. Just the start of the text is compared, since the rest depends on the system and the
    // HTTP library.
    auto refused = resolve_image_source(folders, "http://127.0.0.1:1/x.png", limits);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to download remote image: ")) << refused.error();
}

TEST_F(ImageSourceTest, LoadingDecodesByContent) {
    auto png = image_test::fixture("rgba8.png");
    // PNG bytes under a .jpg name: loading succeeds because the format is taken from the content.
    test_support::write_file(temp.path() / "named.jpg", std::string(png.begin(), png.end()));
    auto image = load_image_source(folders, (temp.path() / "named.jpg").string(), limits);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 4u);
    // This data URL resolves without trouble to the bytes "hello", so the failure comes from the
    // decoding step and carries its own prefix.
    auto refused = load_image_source(folders, "data:image/png;base64,aGVsbG8=", limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Failed to decode image source: The image format "
              "could not be determined");
}

TEST(ImageSourceText, ExtensionsAndMimeTypes) {
    // Outer blanks and leading dots go, then jpeg in any case becomes jpg. If nothing is left, as
    // for ".", the answer is png.
    EXPECT_EQ(normalize_extension("  ..JPEG "), "jpg");
    EXPECT_EQ(normalize_extension("."), "png");
    EXPECT_EQ(normalize_extension("Tiff"), "tiff");
    EXPECT_EQ(extension_for_mime(" Image/JPG "), "jpg");
    EXPECT_EQ(extension_for_mime("application/x-zip-compressed"), "zip");
    EXPECT_EQ(extension_for_mime("image/png; charset=binary"), "png");
    // A type without an entry of its own falls back to png.
    EXPECT_EQ(extension_for_mime("image/svg+xml"), "png");
    // The address is cut at its slashes and the last piece is searched for a dot, so a bare host
    // counts as a file name too.
    EXPECT_EQ(extension_from_url("https://example.com"), "com");
    // The fragment and the query are cut off first, so neither bmp nor gif is taken.
    EXPECT_EQ(extension_from_url("https://h/a/b.WebP?x=1.gif#y.bmp"), "webp");
    // No extension is reported as such and not as png, which leaves the fallback to the caller.
    EXPECT_EQ(extension_from_url("https://h/a/b"), std::nullopt);
}
