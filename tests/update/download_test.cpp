// download_update and the download state: reuse, resume, refusals, cancel, the event sequence and the
// snapshots the front end reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "download_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::Gate;
using test_support::Piece;
using test_support::Reply;
using update_test::progress_event;

namespace fs = std::filesystem;

// A host that answers every connection with the same raw reply text, for reply heads our server never
// writes (a malformed content-length).
class CannedHost {
  public:
    // Binds a loopback socket, then serves connections one after another on a thread of its own.
    // The reply is sent as raw text, so a head can carry a length such as "1a" that a regular
    // server would not write.
    explicit CannedHost(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The braces zero the port as well, which asks the kernel for a free one. getsockname
        // reads the chosen number back after bind, so parallel test runs do not clash over a fixed
        // port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    break;
                std::string request;
                char buffer[4096];
                // A request head ends at the blank line, and a HEAD request has no body after it.
                // The loop is needed because one read may return just a piece of the head. A
                // client that hangs up early gives zero or less and ends it.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                (void)!::write(client, reply_.data(), reply_.size());
                ::close(client);
            }
        });
    }
    ~CannedHost() {
        // The order matters: the flag goes up first, then shutdown wakes an accept that is still
        // blocking, so the thread leaves its loop and the join can return. Destroying a thread
        // that was not joined would end the test program.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/i.run"; }

  private:
    std::string reply_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Written by the destructor and read by the serving thread, hence atomic. It also makes the
    // class impossible to copy, which matters because the thread holds a pointer to this object.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class Download : public update_test::DownloadTest {};

// The file's presence is enough for reuse: it is empty, and its digest is not compared with the
// recorded "ABC123" at this point. Checking the bytes is left to verify_sha256.
TEST_F(Download, ExistingInstallerIsReusedWithoutARequest) {
    fs::create_directories(cache);
    test_support::write_file(installer(), "");
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, installer().string());
    EXPECT_EQ(host.request_count(), 0u);
    EXPECT_EQ(progress(), std::vector<std::string>{progress_event(0, 0, "1.4.2", "completed")});
    // The record is filled in for a reused file too. Both byte counts are the size found on disk,
    // here 0, while address and digest come from the call.
    EXPECT_EQ(state(), R"({"version":"1.4.2","url":")" + host.url(update_test::kInstallerPath) +
                           R"(","totalBytes":0,"downloadedBytes":0,"status":"completed","expectedSha256":"ABC123"})");
}

// Ten bytes on disk against ten announced leave nothing to fetch, so the HEAD settles it and a
// rename finishes the job. A range starting at byte 10 of a 10-byte file would select nothing.
TEST_F(Download, CompletePartFileIsMovedAfterTheHeadAlone) {
    fs::create_directories(cache);
    test_support::write_file(part(), "0123456789");
    serve("0123456789");
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), "0123456789");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(host.requests_to("GET", update_test::kInstallerPath).empty());
    EXPECT_EQ(progress().back(), progress_event(10, 10, "1.4.2", "completed"));

    // A part file longer than announced is no whole installer: it goes, and nothing is complete.
    fs::remove(installer());
    // The installer of the first half had to go, or this call would have reused it and returned
    // early. The part now holds 10 + 9 = 19 bytes against the 10 announced.
    test_support::write_file(part(), "0123456789 and more");
    auto longer = download();
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error(), "download larger than announced: 19 bytes for 10; the part file is removed");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(installer()));
}

// With no part file the size on disk counts as 0, which equals the announced 0. The call therefore
// goes straight to the rename, and that fails because there is no file to move. The failure leaves
// the slot empty.
TEST_F(Download, AnnouncedNothingWithoutAPartFileCannotBeMoved) {
    serve("", true, 0);
    auto path = download();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("rename: ")) << path.error();
    EXPECT_EQ(state(), "null");
}

TEST_F(Download, AnnouncedSizeMustBeADecimal) {
    struct Case {
        const char* name;
        std::string head;
    };
    // An absent length and a malformed one end in the same error. "1a" is refused as a whole and
    // not read as 1, since a wrong total would decide wrongly whether a part file is complete.
    const Case cases[] = {
        {"absent", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
        {"negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\nConnection: close\r\n\r\n"},
        {"letter", "HTTP/1.1 200 OK\r\nContent-Length: 1a\r\nConnection: close\r\n\r\n"},
    };
    // The slot is shared by the three rounds, so this also shows that a refused download frees it:
    // otherwise the second round would report a download already running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedHost canned(c.head);
        auto path = commands::update::download_update(app->handle(), *slot, canned.url(), "1.4.2", "x", std::nullopt);
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), "missing content-length");
    }
    // The size is needed before the transfer starts, so a refusal here leaves no part file and
    // sends no event.
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(progress().empty());
}

// The HEAD is used for its length alone: a 404 that declares 3 bytes still leads to the GET. The
// status of the GET does decide, as ErrorReplyIsWordedWithItsBody shows.
TEST_F(Download, HeadStatusIsNotLookedAt) {
    serve("abc");
    Reply head = Reply::empty(404);
    head.declared_length = 3;
    host.on("HEAD", update_test::kInstallerPath, head);
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), "abc");
}

TEST_F(Download, ChunksAreReportedAsTheyArrive) {
    // The gates hold back the second and third piece until the test has seen the state after the
    // one before. Without them the pieces could arrive in a single read and the list of events
    // would vary from run to run.
    Gate second, third;
    Reply head = Reply::empty(200);
    head.declared_length = 12;
    host.on("HEAD", update_test::kInstallerPath, head);
    Reply get;
    get.body = {Piece{"aaaa"}, Piece{"bbbb", 0ms, second}, Piece{"cccc", 0ms, third}};
    host.on("GET", update_test::kInstallerPath, get);

    // The download blocks until it ends, so it runs on another thread while this one plays the
    // front end and reads the state.
    auto running = std::async(std::launch::async, [&] { return download("1.4.2", "t0k", "?os=linux"); });
    // Polls for up to 6000 x 10 ms, about a minute, and returns the last state whether or not the
    // text turned up. A timeout thus fails in the caller's comparison, which prints what was
    // there.
    auto wait_for = [&](const std::string& downloaded) {
        for (int i = 0; i < 6000 && state().find(downloaded) == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        return state();
    };
    const std::string url = host.url(std::string(update_test::kInstallerPath) + "?os=linux?token=t0k");
    EXPECT_EQ(wait_for(R"("downloadedBytes":4)"),
              R"({"version":"1.4.2","url":")" + url +
                  R"(","totalBytes":12,"downloadedBytes":4,"status":"downloading","expectedSha256":"ABC123"})");
    second.open();
    EXPECT_NE(wait_for(R"("downloadedBytes":8)").find(R"("downloadedBytes":8)"), std::string::npos);
    third.open();
    auto path = running.get();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), "aaaabbbbcccc");

    // One HEAD and one GET, with the same target and the same agent. No Range is sent because
    // there was no part file to continue.
    const auto sent = host.requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_EQ(request.target, std::string(update_test::kInstallerPath) + "?os=linux?token=t0k");
        EXPECT_EQ(request.header("User-Agent"), "Tarnis-Vastrel-Updater");
        EXPECT_FALSE(request.header("Range"));
    }
    // The first event comes before any byte, to give the total. 12 of 12 appears twice: once for
    // the last chunk, and once as completed, when the file has its final name.
    EXPECT_EQ(progress(), (std::vector<std::string>{
                              progress_event(0, 12, "1.4.2", "downloading"),
                              progress_event(4, 12, "1.4.2", "downloading"),
                              progress_event(8, 12, "1.4.2", "downloading"),
                              progress_event(12, 12, "1.4.2", "downloading"),
                              progress_event(12, 12, "1.4.2", "completed"),
                          }));
}

// 1000 bytes on disk are offsets 0 to 999, so the range starts at 1000, the first one missing.
// Progress starts from there as well and not from zero.
TEST_F(Download, PartFileIsResumedWithARange) {
    const std::string whole(3000, 'z');
    fs::create_directories(cache);
    test_support::write_file(part(), whole.substr(0, 1000));
    serve(whole);
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), whole);
    EXPECT_EQ(host.requests_to("GET", update_test::kInstallerPath).at(0).header("Range"), "bytes=1000-");
    EXPECT_EQ(progress().front(), progress_event(1000, 3000, "1.4.2", "downloading"));
    EXPECT_EQ(progress().back(), progress_event(3000, 3000, "1.4.2", "completed"));
}

TEST_F(Download, ServerIgnoringTheRangeCostsThePartFile) {
    fs::create_directories(cache);
    test_support::write_file(part(), "0123");
    // The false makes the host ignore Range and send the whole body. Appending that to the four
    // bytes on disk would corrupt the file, so the call refuses.
    serve("0123456789", false);
    auto refused = download();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "server does not support resume");
    // The part has to go: were it kept, the next call would ask for the same range and be refused
    // again. Without it the second download below sends no Range, and the same host's plain reply
    // is fine.
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(progress().empty());

    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), "0123456789");
    EXPECT_FALSE(host.requests_to("GET", update_test::kInstallerPath).back().header("Range"));
}

// A 206 normally answers a Range request. Here none was sent, so the body is written from offset 0
// and accepted, as its 6 bytes match the announced length.
TEST_F(Download, PartialContentWithoutARangeIsTakenFromTheStart) {
    serve("abcdef");
    host.on("GET", update_test::kInstallerPath, Reply::text(206, "abcdef"));
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test_support::read_file(installer()), "abcdef");
}

TEST_F(Download, ErrorReplyIsWordedWithItsBody) {
    serve("abc");
    host.on("GET", update_test::kInstallerPath, Reply::text(404, "没有这个文件"));
    EXPECT_EQ(download().error(), "download failed: HTTP 404 — 没有这个文件");
    host.on("GET", update_test::kInstallerPath, Reply::empty(503));
    // An empty body leaves the dash and its trailing space in place. The error text is not written
    // to the part file, where a later call would take it for installer bytes.
    EXPECT_EQ(download().error(), "download failed: HTTP 503 — ");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(state(), "null");
}

TEST_F(Download, CancelBetweenChunksKeepsThePartForTheNextCall) {
    Gate rest;
    Reply head = Reply::empty(200);
    head.declared_length = 8;
    host.on("HEAD", update_test::kInstallerPath, head);
    Reply get;
    // The gate of the second piece stays shut during the transfer, so the cancel surely finds the
    // download waiting between two chunks.
    get.body = {Piece{"aaaa"}, Piece{"bbbb", 0ms, rest}};
    host.on("GET", update_test::kInstallerPath, get);

    auto running = std::async(std::launch::async, [&] { return download(); });
    // Waits until the first four bytes are recorded. A cancel sent earlier would test the case
    // before the transfer, where no part is kept and no event sent.
    for (int i = 0; i < 6000 && state().find(R"("downloadedBytes":4)") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(app->invoke("cancel_download").json, "null");
    auto cancelled = running.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "download cancelled");
    // A cancel between chunks leaves its record in the slot, unlike the failures elsewhere in
    // these tests that leave null. The front end learns of it from the state, since no event is
    // sent for it: the last one still says downloading.
    EXPECT_NE(state().find(R"("downloadedBytes":4,"status":"cancelled")"), std::string::npos) << state();
    EXPECT_EQ(test_support::read_file(part()), "aaaa");
    EXPECT_EQ(progress().back(), progress_event(4, 8, "1.4.2", "downloading"));

    serve("aaaabbbb");
    auto path = download();
    ASSERT_TRUE(path) << path.error();
    // The four bytes kept make the next range start at 4, and the two halves join into the eight
    // announced bytes.
    EXPECT_EQ(host.requests_to("GET", update_test::kInstallerPath).back().header("Range"), "bytes=4-");
    EXPECT_EQ(test_support::read_file(installer()), "aaaabbbb");
    EXPECT_NE(state().find(R"("status":"completed")"), std::string::npos);
}

TEST_F(Download, CancelBeforeTheTransferStopsTheDownload) {
    Gate never;
    serve("abc");
    // The whole GET reply is held, so the download is stuck waiting for it and not reading a body.
    host.on("GET", update_test::kInstallerPath, Reply::text(200, "abc").held(never));
    auto running = std::async(std::launch::async, [&] { return download(); });
    // The second request is the GET, which proves that the HEAD is done and the call still holds
    // the slot. The second download below is therefore certain to be refused, and that refusal
    // leaves the first one running.
    ASSERT_TRUE(host.wait_for_requests(2));
    EXPECT_EQ(download().error(), "a download is already running");
    EXPECT_EQ(app->invoke("cancel_download").json, "null");
    auto cancelled = running.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "download cancelled");
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_TRUE(progress().empty());

    // The cancel belonged to that download alone.
    serve("abc");
    auto path = download();
    ASSERT_TRUE(path) << path.error();
}

TEST_F(Download, NothingIsCompleteUnlessTheAnnouncedBytesAreOnDisk) {
    // A body shorter than the HEAD announced: the part file keeps what came, for the next call to resume.
    serve(std::string(5000, 'a'), true, 100000);
    auto short_body = download();
    ASSERT_FALSE(short_body);
    EXPECT_EQ(short_body.error(),
              "download incomplete: 5000 of 100000 bytes received (the part file is kept to resume)");
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_EQ(fs::file_size(part()), 5000u);
    // The connection ended in an orderly way after 5000 bytes, so the end of the body proves
    // nothing. The count is held against the HEAD's 100000 before the file gets its final name.
    EXPECT_EQ(progress().back().find("completed"), std::string::npos) << progress().back();

    const std::string whole(100000, 'a');
    serve(whole);
    auto resumed = download();
    ASSERT_TRUE(resumed) << resumed.error();
    // 5000 bytes kept and 95000 fetched make the 100000. Both bodies consist of the same letter,
    // so the joined file equals the whole.
    EXPECT_EQ(host.requests_to("GET", update_test::kInstallerPath).back().header("Range"), "bytes=5000-");
    EXPECT_EQ(test_support::read_file(installer()), whole);
}

TEST_F(Download, ARedirectElsewhereThanHttpsFailsNamingIt) {
    host.on("HEAD", update_test::kInstallerPath, Reply::redirect(302, "http://downloads.example/i.run?token=T"));
    auto refused = download();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "download HEAD: redirect to http://downloads.example/i.run refused: only https addresses are followed");
    // The product's scope refuses this machine's http as well.
    serve("abc");
    // The redirect leads to an address that would serve the installer, so the scope set on the
    // next line is the one thing that can stop this download.
    host.on("HEAD", "/moved", Reply::redirect(302, host.url(update_test::kInstallerPath)));
    settings.redirects = http::RedirectScope::HttpsOnly;
    auto plain = commands::update::download_update(app->handle(), *slot, host.url("/moved"), "1.4.2", "x", std::nullopt,
                                                   settings);
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().starts_with("download HEAD: redirect to http://127.0.0.1:")) << plain.error();
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(state(), "null");
}

TEST_F(Download, ABodyThatStallsIsGivenUpAndItsPartKept) {
    Gate never;
    Reply head = Reply::empty(200);
    head.declared_length = 8;
    host.on("HEAD", update_test::kInstallerPath, head);
    Reply body;
    body.status = 200;
    body.body = {{"abcd"}, {"efgh", std::chrono::milliseconds(0), never}};
    body.declared_length = 8;
    host.on("GET", update_test::kInstallerPath, body);
    // Shortened so that the test ends quickly; the error repeats the limit in milliseconds. It
    // bounds the wait for the next byte: "abcd" arrives, then the held piece leaves the connection
    // open and silent.
    settings.stall_limit = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    auto stalled = download();
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "download chunk: no byte received for 300 ms (the part file is kept to resume)");
    // The rest held for good: only the stall limit ends it, well within a minute even on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(test_support::read_file(part()), "abcd");
    EXPECT_FALSE(fs::exists(installer()));
    never.open();
}

TEST_F(Download, VersionMustBeAFileNamePiece) {
    // The version becomes part of a file name in the cache, so a slash or a lone ".." could lead
    // out of it. The last entry has fitting characters but is 65 long.
    const std::vector<std::string> refused = {"", ".", "..", "../1", "1/2", "1 2", "1.0\n", std::string(65, '9')};
    for (const auto& version : refused) {
        SCOPED_TRACE(version);
        auto path = download(version);
        ASSERT_FALSE(path);
        EXPECT_TRUE(path.error().starts_with("invalid version for an installer file name: ")) << path.error();
    }
    // The version is checked before the HEAD, so no request has left for the refused ones.
    EXPECT_EQ(host.request_count(), 0u);
    serve("abc");
    // 15 characters and 49 nines make 64, the longest length accepted here, with plus, underscore,
    // hyphen and dot among them.
    EXPECT_TRUE(download("1.0+build_7-rc." + std::string(49, '9')));
}

TEST_F(Download, StateCommandsBeforeAnyDownload) {
    EXPECT_EQ(state(), "null");
    // A cancel with nothing running answers null and is not remembered: the download further down
    // runs to its end.
    EXPECT_EQ(app->invoke("cancel_download").json, "null");
    EXPECT_EQ(state(), "null");
    serve("abc");
    ASSERT_TRUE(download());
}

}  // namespace
