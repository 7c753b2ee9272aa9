// Media downloads against a loopback server: extension rules, the two commands' files, replies, trace
// lines and failures.
#include "commands/image/download.h"

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;
using test_support::LoopbackServer;
using test_support::Reply;

// Gives each test a loopback server and temporary store folders, so that real HTTP requests run
// without leaving the machine. A test registers replies on the server, calls a download command
// with the server's address, and then checks up to three places: the returned path or error, the
// file on disk, and the trace file in the application data folder. SetUp creates that folder
// because the trace is read back from it.
class Download : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(store.app_data); }

    // Returns the whole trace file. Lines add up over the calls of a test, so an exact comparison
    // works only after a single call or a reset.
    std::string trace() const { return test_support::read_file(store.app_data / "persist_debug.log"); }

    test_support::TempDir temp;
    // Must stay below temp, since its paths are built from temp when the fixture is constructed.
    StoreFolders store{temp / "appdata", temp / "bin"};
    LoopbackServer server;
};

}  // namespace

TEST(DownloadExtensions, InferAndApply) {
    struct Infer {
        const char* url;
        std::optional<std::string_view> type;
        std::optional<std::string> extension;
    };
    // An extension in the URL's path wins over the content type: a.webp served as image/png stays
    // webp. The query does not count, so pic?name=a.gif falls back to the type, which is matched
    // without regard to case or parameters. A name that is only ".png" has no extension, and mp4
    // yields none from either side.
    const Infer inferred[] = {
        {"http://h/x/pic.PNG?x=1#top", "text/html", "png"},
        {"http://h/x/pic?name=a.gif", "Image/JPEG; q=1", "jpg"},
        {"http://h/clip.mp4", "video/mp4", std::nullopt},
        {"http://h/a.webp", "image/png", "webp"},
        {"http://h/a.jpeg", std::nullopt, "jpg"},
        {"http://h/.png", std::nullopt, std::nullopt},
        {"http://h/dl", "application/vnd.comicbook+zip", "cbz"},
        {"http://h\\dir\\f.pdf", std::nullopt, "pdf"},
    };
    for (const auto& c : inferred) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(infer_download_extension(c.url, c.type), c.extension);
    }
    struct Apply {
        const char* target;
        std::optional<std::string> extension;
        const char* path;
    };
    // Only the last extension is replaced, so a.tar.gz becomes a.tar.zip. One that already means
    // the same, such as JPEG for jpg, stays as written, and without an extension to apply the
    // target is left alone.
    const Apply applied[] = {
        {"/out/pic", "png", "/out/pic.png"},        {"/out/pic.webp", "jpg", "/out/pic.jpg"},
        {"/out/clip", std::nullopt, "/out/clip"},   {"/out/photo.JPEG", "jpg", "/out/photo.JPEG"},
        {"/out/a.tar.gz", "zip", "/out/a.tar.zip"}, {"/dl/", "png", "/dl.png"},
    };
    for (const auto& c : applied) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(apply_download_extension(c.target, c.extension), c.path);
    }
    EXPECT_EQ(canonical_extension(" ..JPEG "), "jpg");
    EXPECT_EQ(canonical_extension(""), "");
}

TEST_F(Download, ToAPathCreatesFoldersAndTracesWithoutTheQuery) {
    server.on("GET", "/media/pic", Reply::text(200, "picture bytes", "image/jpeg"));
    test_support::LogCapture logs;
    // The query goes out with the request but must not show up in the trace or the log, which the
    // last loop checks for the info messages.
    const std::string url = server.url("/media/pic?token=secret");
    // Neither folder exists yet, so the command has to create both. The .png gives way to .jpg
    // because the server sends image/jpeg.
    const auto target = temp / "out" / "new" / "a.png";
    const auto written = download_asset_to_path(store, "  " + url + " ", target.string()).value();
    EXPECT_EQ(written, (temp / "out" / "new" / "a.jpg").string());
    EXPECT_EQ(test_support::read_file(written), "picture bytes");
    EXPECT_EQ(trace(), "download_asset_to_path OK: \"" + written + "\" size=13\n");
    EXPECT_TRUE(
        logs.contains("download_asset_to_path: url=" + server.url("/media/pic") + " target=" + target.string()));
    EXPECT_TRUE(logs.contains("download_asset_to_path ok: \"" + written + "\""));
    for (const auto& message : logs.messages(logging::Level::Info))
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
}

TEST_F(Download, ToAPathFailures) {
    server.on("GET", "/missing", Reply::text(404, "nope"));
    server.on("GET", "/empty", Reply::empty(200));
    server.on("GET", "/big", Reply::text(200, "0123456789"));
    struct Case {
        std::string url;
        std::string target;
        std::string reply;
        std::string trace;
    };
    const std::string target = (temp / "never" / "x.png").string();
    const Case cases[] = {
        {"  ", target, "下载地址为空", ""},
        {"HTTP://a/b", target, "仅支持 http/https 地址: HTTP://a/b", ""},
        {server.url("/x"), "  ", "目标路径为空", ""},
        {server.url("/missing"), target, "下载失败 HTTP 404 Not Found",
         "download_asset_to_path HTTP FAIL: 404 Not Found\n"},
        {server.url("/empty"), target, "下载内容为空", "download_asset_to_path EMPTY BODY\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::filesystem::remove(store.app_data / "persist_debug.log");
        // Starts each case with an empty file, so that trace() has something to read even when the
        // case writes no line, and otherwise holds that case's line alone.
        test_support::write_file(store.app_data / "persist_debug.log", "");
        EXPECT_EQ(download_asset_to_path(store, c.url, c.target).error(), c.reply);
        EXPECT_EQ(trace(), c.trace);
    }
    // A failed download must not even create the target's folder.
    EXPECT_FALSE(std::filesystem::exists(temp / "never"));

    ImageCommandSettings small;
    // The body has ten bytes against a limit of five, so the failure comes while the response is
    // read and has another prefix than the refused connection below.
    small.remote.max_bytes = 5;
    auto too_big = download_asset_to_path(store, server.url("/big"), target, small);
    EXPECT_TRUE(too_big.error().starts_with("读取响应失败: ")) << too_big.error();
    auto refused = download_asset_to_path(store, "http://127.0.0.1:1/x", target);
    EXPECT_TRUE(refused.error().starts_with("下载失败: ")) << refused.error();
}

TEST_F(Download, AFailedWriteLeavesThePreviousFile) {
    server.on("GET", "/big.png", Reply::text(200, std::string(256 * 1024, 'b'), "image/png"));
    const auto target = temp / "keep.png";
    test_support::write_file(target, "previous");
    // The body of 256 KiB exceeds the limit of 64 KiB, so the write breaks off partway. The limit
    // lives only inside the lambda and is gone before the checks run. For the old content to
    // survive, the new bytes must not go straight over the target.
    auto failed = [&] {
        test_support::FileSizeLimit limit(64 * 1024);
        return download_asset_to_path(store, server.url("/big.png"), target.string());
    }();
    ASSERT_FALSE(failed);
    EXPECT_EQ(test_support::read_file(target), "previous");
}

TEST_F(Download, IntoAProject) {
    server.on("GET", "/v/video.mp4.png", Reply::text(200, "hello", "image/png"));
    server.on("GET", "/a.gif", Reply::text(200, "hello", "image/png"));
    server.on("GET", "/p.jpeg", Reply::text(200, "hello"));
    server.on("GET", "/p.bmp", Reply::text(200, "hello"));
    server.on("GET", "/gone", Reply::text(404, ""));
    const std::string root = (temp / "proj").string();
    // Each successful reply carries the same five bytes, so the stored names share this MD5 of
    // "hello" and differ only in the extension.
    const std::string md5 = "5d41402abc4b2a76b9719d911017c592";
    struct Case {
        std::string url;
        std::string reply;
    };
    // This command has extension rules of its own: video.mp4.png is stored as mp4 although it is
    // served as image/png, and bmp turns into png. The last case is repeated to show that
    // downloading the same content again gives the same reply.
    const Case cases[] = {
        {server.url("/v/video.mp4.png"), "p1/images/" + md5 + ".mp4"},
        {server.url("/a.gif?name=b.jpg"), "p1/images/" + md5 + ".gif"},
        {server.url("/p.jpeg"), "p1/images/" + md5 + ".jpg"},
        {server.url("/p.bmp"), "p1/images/" + md5 + ".png"},
        {server.url("/p.bmp"), "p1/images/" + md5 + ".png"},
    };
    test_support::LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(download_asset_to_local(store, c.url, root, "p1").value(), c.reply);
    }
    const std::string stored = root + "/p1/images/" + md5 + ".gif";
    // The start line leaves out the query, and the line after it holds the whole path although the
    // reply is relative to the root.
    EXPECT_NE(trace().find("download_asset_to_local start: " + server.url("/a.gif") + "\ndownload_asset OK: \"" +
                           stored + "\" size=5\n"),
              std::string::npos)
        << trace();
    EXPECT_TRUE(logs.contains("download_asset_to_local ok: \"" + stored + "\" size=5"));
    EXPECT_EQ(trace().find("name=b.jpg"), std::string::npos);

    // Without a root: the whole path in the default project folder.
    EXPECT_EQ(download_asset_to_local(store, server.url("/p.jpeg"), std::nullopt, std::nullopt).value(),
              (temp / "bin" / "data" / "images" / (md5 + ".jpg")).string());

    // Unlike download_asset_to_path, this command does not trim the address, so a leading blank is
    // enough to be refused. The message repeats the address as given, hence the two blanks after
    // the colon.
    EXPECT_EQ(download_asset_to_local(store, " " + server.url("/p.jpeg"), root, "p1").error(),
              "仅支持 http/https 地址:  " + server.url("/p.jpeg"));
    EXPECT_EQ(download_asset_to_local(store, "", root, "p1").error(), "仅支持 http/https 地址: ");
    EXPECT_EQ(download_asset_to_local(store, server.url("/gone"), root, "p1").error(), "下载失败 HTTP 404 Not Found");
    EXPECT_NE(trace().find("download_asset HTTP FAIL: 404 Not Found\n"), std::string::npos);
}
