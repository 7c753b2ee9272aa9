/*
 * Checks the asset scheme, which serves files from disk to the program's own pages, first through
 * the range parser alone and then through whole requests. The fixture lays out a temporary folder
 * with files inside and outside the allowed scope, and its helpers turn a file path into a request
 * against that scope. Without a range the response carries a file to stream; with one, the bytes
 * are in the body, limited by a cap. Refusals are told apart by status and log message.
 */
#include "framework/schemes/asset_scheme.h"

#include <gtest/gtest.h>

#include "framework/app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using fw::ByteRange;
using Kind = fw::RangeRequest::Kind;

TEST(AssetRanges, HeaderTable) {
    struct Case {
        const char* name;
        std::string header;
        uint64_t length;
        Kind kind;
        std::vector<ByteRange> ranges;
    };
    const uint64_t cap = fw::kMaxRangeLength;
    // Three outcomes are kept apart: usable ranges, ranges that all miss the file (Unsatisfiable),
    // and a header that is malformed or in another unit, which counts as absent and gives the
    // whole file. Ends are inclusive, so a cut range ends at first + cap - 1: with the cap of
    // 1024000, bytes=100-4999999 becomes 100 to 1024099. A suffix counts from the end, so -2 of 10
    // bytes is 8 to 9.
    const Case cases[] = {
        {"first bytes", "bytes=0-99", 1000, Kind::Ranges, {{0, 99}}},
        {"open end", "bytes=900-", 1000, Kind::Ranges, {{900, 999}}},
        {"suffix", "bytes=-100", 1000, Kind::Ranges, {{900, 999}}},
        {"suffix longer than file", "bytes=-5000", 1000, Kind::Ranges, {{0, 999}}},
        {"last past the end is cut", "bytes=990-5000", 1000, Kind::Ranges, {{990, 999}}},
        {"cut to the cap", "bytes=0-", 5'000'000, Kind::Ranges, {{0, cap - 1}}},
        {"cut to the cap from its first byte", "bytes=100-4999999", 5'000'000, Kind::Ranges, {{100, 100 + cap - 1}}},
        {"several", "bytes=0-1, 5-6,-2", 10, Kind::Ranges, {{0, 1}, {5, 6}, {8, 9}}},
        {"past the end", "bytes=1000-", 1000, Kind::Unsatisfiable, {}},
        {"zero suffix", "bytes=-0", 1000, Kind::Unsatisfiable, {}},
        {"empty file", "bytes=0-", 0, Kind::Unsatisfiable, {}},
        {"only satisfiable parts kept", "bytes=2000-3000,0-0", 1000, Kind::Ranges, {{0, 0}}},
        {"other unit ignored", "items=0-1", 1000, Kind::Whole, {}},
        {"reversed is malformed", "bytes=5-1", 1000, Kind::Whole, {}},
        {"garbage is ignored", "bytes=a-b", 1000, Kind::Whole, {}},
        {"no ranges", "bytes=", 1000, Kind::Whole, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = fw::parse_range_header(c.header, c.length);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.ranges, c.ranges);
    }
}

class AssetScheme : public ::testing::Test {
  protected:
    AssetScheme() {
        paths.app_data = dir / "appdata";
        paths.temp = dir / "tmp";
        paths.home = dir / "home";
        // The patterns use $APPDATA and $HOME, so the paths must be filled in before the scope is
        // built from them. The folder outside lies under neither.
        scope = fw::PathScope({"$APPDATA/**", "$HOME/**"}, {}, paths);
        // Larger than the range cap, so an open range has to be cut. The letters repeat every 26
        // bytes, which lets a test work out the bytes at an offset: 0-2 and 26-28 are both abc.
        content.resize(3'000'000);
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>('a' + i % 26);
        test_support::write_file(dir / "home/clip.mp4", content);
        test_support::write_file(dir / "appdata/pic.png", "\x89PNG\r\n\x1a\nrest");
        test_support::write_file(dir / "outside/secret.txt", "secret");
    }
    // Only slashes are encoded, so the whole file path travels as one part of the address. Other
    // characters go in raw, which lets a .. in the path reach the server.
    std::string url(const std::filesystem::path& file) {
        std::string encoded;
        for (char c : file.string())
            encoded += c == '/' ? std::string("%2F") : std::string(1, c);
        return "asset://localhost/" + encoded;
    }
    // No range asks for the whole file; local is false for a page that is not the program's own.
    fw::SchemeResponse get(const std::filesystem::path& file, std::optional<std::string_view> range = {},
                           bool local = true) {
        return fw::serve_asset_request({url(file), range, local}, scope);
    }

    test_support::TempDir dir;
    fw::Paths paths;
    std::string content;
    fw::PathScope scope;
};

TEST_F(AssetScheme, WholeFileIsStreamedWithItsLength) {
    auto response = get(dir / "home/clip.mp4");
    EXPECT_EQ(response.status, 200);
    // Fatal, as the next line reads through the optional file.
    ASSERT_TRUE(response.file);
    EXPECT_EQ(response.file->length, content.size());
    EXPECT_EQ(response.header("Access-Control-Allow-Origin").value_or(""), "app://localhost");
    EXPECT_EQ(response.header("Content-Type").value_or(""), "video/mp4");
    EXPECT_EQ(get(dir / "appdata/pic.png").header("Content-Type").value_or(""), "image/png");
}

TEST_F(AssetScheme, SingleRangeIsCutAtTheCap) {
    auto response = get(dir / "home/clip.mp4", "bytes=10-");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.body.size(), fw::kMaxRangeLength);
    EXPECT_EQ(response.body, content.substr(10, fw::kMaxRangeLength));
    // The last byte is 10 + 1024000 - 1 = 1024009, and the total stays the full file size, not the
    // size sent.
    EXPECT_EQ(response.header("Content-Range").value_or(""), "bytes 10-1024009/3000000");
}

TEST_F(AssetScheme, UnsatisfiableRangeGives416WithTheLength) {
    // The last byte of the file is 2999999, so this start is the first one that misses.
    auto response = get(dir / "home/clip.mp4", "bytes=3000000-");
    EXPECT_EQ(response.status, 416);
    EXPECT_EQ(response.header("Content-Range").value_or(""), "bytes */3000000");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(AssetScheme, SeveralRangesMakeOneMultipartBody) {
    auto response = get(dir / "home/clip.mp4", "bytes=0-2,26-28");
    EXPECT_EQ(response.status, 206);
    std::string type(response.header("Content-Type").value_or(""));
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
    // The boundary is read back from the header, since the expected body can only be built with
    // the one this response chose.
    std::string mark = type.substr(type.find('=') + 1);
    std::string expected =
        "--" + mark + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-2/3000000\r\n\r\nabc\r\n" + "--" + mark +
        "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 26-28/3000000\r\n\r\nabc\r\n" + "--" + mark + "--\r\n";
    EXPECT_EQ(response.body, expected);
    // Many large ranges together stay within one range's cap.
    auto big = get(dir / "home/clip.mp4", "bytes=0-,0-,0-,0-");
    // Four separately capped ranges would come to about 4 MB. The extra 1000 bytes leave room for
    // the boundaries and part headers.
    EXPECT_LT(big.body.size(), fw::kMaxRangeLength + 1000);
}

TEST_F(AssetScheme, RefusalsAndMissingFiles) {
    test_support::LogCapture logs;
    // Joining paths does not resolve the .. part, so the request really holds it and is refused
    // for that, with a different message from a plain path outside the scope.
    auto traversal = dir / "home/../outside/secret.txt";
    EXPECT_EQ(get(traversal).status, 403);
    EXPECT_TRUE(
        logs.contains(traversal.string() + ": cannot traverse directory, rewrite the path without the use of `../`"));
    auto outside = get(dir / "outside/secret.txt");
    EXPECT_EQ(outside.status, 403);
    EXPECT_TRUE(outside.body.empty());
    EXPECT_TRUE(
        logs.contains("asset protocol not configured to allow the path: " + (dir / "outside/secret.txt").string()));
    EXPECT_EQ(get(dir / "home/none.mp4").status, 404);
    EXPECT_TRUE(logs.contains("File does not exist at path: " + (dir / "home/none.mp4").string()));
    EXPECT_EQ(get(dir / "home").status, 403);
    // Pages that are not ours get nothing, whatever the scope says.
    auto remote = get(dir / "home/clip.mp4", {}, false);
    EXPECT_EQ(remote.status, 403);
    EXPECT_FALSE(remote.file);
    EXPECT_FALSE(remote.header("Access-Control-Allow-Origin"));
}

TEST_F(AssetScheme, ALinkInsideTheScopeServesNothingOutsideItAndANulEndsNoPath) {
    std::filesystem::create_symlink(dir / "outside", dir / "home/door");
    std::filesystem::create_symlink(dir / "home/clip.mp4", dir / "home/alias.mp4");
    EXPECT_EQ(get(dir / "home/door/secret.txt").status, 403);
    EXPECT_EQ(get(dir / "home/alias.mp4").status, 200);  // a link that stays inside is followed
    // A C file call stops at the NUL and would open clip.mp4, although the path that was checked
    // ends in .txt.
    auto nul = fw::serve_asset_request({url(dir / "home/clip.mp4") + "%00.txt", {}, true}, scope);
    EXPECT_EQ(nul.status, 403);
    EXPECT_FALSE(nul.file);
}

}  // namespace
