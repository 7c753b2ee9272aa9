// The media server: a local file's bytes for the page's players, from any of its ports, with ranges streamed
// uncut, and nothing for a request without the launch's secret, for another host (another of its own ports
// included), by another method or for a file outside the scope.
#include "framework/media_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "core/unique_fd.h"
#include "framework/app.h"
#include "support/curl_fetch.h"
#include "support/temp_dir.h"

namespace {

using test_support::fetch;
using test_support::FetchOptions;

class MediaServerTest : public ::testing::Test {
  protected:
    // The paths and files are set up before the server starts, since the scope is built from
    // paths.home. Only clip.webm lies below home; secret.txt sits beside it, so the same server
    // can be asked for a file its scope does not cover.
    void SetUp() override {
        paths.home = dir / "home";
        content.resize(3'000'000);
        // The letters repeat every 26 bytes, so a range served from a slightly wrong offset gives
        // a different text. Offset 2999990 leaves 6 when divided by 26, so the last ten bytes run
        // from g to p.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>('a' + i % 26);
        test_support::write_file(dir / "home/clip.webm", content);
        test_support::write_file(dir / "outside/secret.txt", "secret");
        auto started = fw::MediaServer::start(fw::PathScope({"$HOME/**"}, {}, paths));
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    // A base already ends with the secret and a slash, so the encoded file path is simply
    // appended. The port is an index into bases(), not a port number, and at() throws if it is out
    // of range.
    std::string url(const std::filesystem::path& file, size_t port = 0) {
        return server->bases().at(port) + text::percent_encode_component(file.string());
    }
    // The name must be given in lower case. It is looked up in a lower-cased copy of the head, and
    // the value is then cut from the original at the same offset, which works because lower-casing
    // changes no lengths. An absent header gives an empty string, which is what the table below
    // expects of replies without a range.
    static std::string header(const test_support::Fetched& fetched, std::string_view name) {
        std::string head = fetched.head;
        for (auto& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = head.find(std::string(name) + ": ");
        if (at == std::string::npos)
            return {};
        at += name.size() + 2;
        return fetched.head.substr(at, fetched.head.find("\r\n", at) - at);
    }

    // Members are destroyed in reverse order, so the server goes before the folder whose files it
    // serves.
    test_support::TempDir dir;
    fw::Paths paths;
    std::string content;
    std::unique_ptr<fw::MediaServer> server;
};

TEST_F(MediaServerTest, ServesTheWholeFileAndUncutRangesFromEachPort) {
    const auto ports = server->ports();
    ASSERT_EQ(ports.size(), fw::MediaServer::kPorts);
    ASSERT_EQ(server->bases().size(), ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_TRUE(server->bases()[i].starts_with("http://127.0.0.1:" + std::to_string(ports[i]) + "/"));
        // A count of 1 for each port means that no port is listed twice.
        EXPECT_EQ(std::count(ports.begin(), ports.end(), ports[i]), 1);
        // The range has no end, so it runs from 2999990 to the last byte, 2999999: ten bytes.
        auto fetched = fetch(url(dir / "home/clip.webm", i), {.headers = {"Range: bytes=2999990-"}});
        ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
        EXPECT_EQ(fetched.status, 206);
        EXPECT_EQ(fetched.body, content.substr(2'999'990));
    }
    struct Case {
        const char* name;
        std::string method;
        std::string range;
        long status;
        std::string body;
        std::string content_range;
    };
    // Both ends of a range are included, so 1500000-1500025 is 26 bytes, and the suffix -4 starts
    // at 3000000 - 4 = 2999996. A start equal to the size is already past the end: it gets 416
    // with the size alone. The HEAD rows expect the same status and range as a GET, but no body.
    const Case cases[] = {
        {"whole", "GET", "", 200, content, ""},
        {"open end, past the scheme's cap", "GET", "bytes=10-", 206, content.substr(10), "bytes 10-2999999/3000000"},
        {"middle", "GET", "bytes=1500000-1500025", 206, content.substr(1'500'000, 26), "bytes 1500000-1500025/3000000"},
        {"suffix", "GET", "bytes=-4", 206, content.substr(2'999'996), "bytes 2999996-2999999/3000000"},
        {"past the end", "GET", "bytes=3000000-", 416, "", "bytes */3000000"},
        {"head", "HEAD", "", 200, "", ""},
        {"head of a range", "HEAD", "bytes=10-", 206, "", "bytes 10-2999999/3000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOptions options{.method = c.method};
        if (!c.range.empty())
            options.headers.push_back("Range: " + c.range);
        auto fetched = fetch(url(dir / "home/clip.webm"), options);
        ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
        EXPECT_EQ(fetched.status, c.status);
        // The sizes are compared first and the bodies as a plain bool, so a mismatch reports two
        // numbers and not megabytes of text.
        EXPECT_EQ(fetched.body.size(), c.body.size());
        EXPECT_TRUE(fetched.body == c.body);
        EXPECT_EQ(header(fetched, "content-range"), c.content_range);
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(header(fetched, "accept-ranges"), "bytes");
        }
    }
    // A HEAD reply has no body, yet its length header must still state the size of the whole file.
    auto head = fetch(url(dir / "home/clip.webm"), {.method = "HEAD"});
    EXPECT_EQ(header(head, "content-length"), "3000000");
}

TEST_F(MediaServerTest, RefusesWithoutTheSecretForAnotherHostOrOutsideTheScope) {
    const std::string file = text::percent_encode_component((dir / "home/clip.webm").string());
    const std::string port = std::to_string(server->ports()[0]);
    const std::string origin = "http://127.0.0.1:" + port;
    // A base is the origin, a slash, the secret and a slash. Skipping the origin and one character
    // and then dropping the last one leaves the bare secret.
    std::string secret = server->bases()[0].substr(origin.size() + 1);
    secret.pop_back();
    std::string wrong = secret;
    // Only the first character is changed, and always to a different one, so the wrong secret
    // keeps the right length.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> headers;
        // The defaults describe the usual row, a GET refused with 403; just the last two rows give
        // a method and status of their own.
        std::string method = "GET";
        long status = 403;
    };
    // The Host rows use the correct address and secret and change only the header, so the header
    // alone causes the refusal. A folder inside the scope is refused with 403, while a file that
    // is missing inside it gets 404.
    const Case cases[] = {
        {"no secret", origin + "/" + file, {}},
        {"a wrong secret", origin + "/" + wrong + "/" + file, {}},
        {"the secret in the query", origin + "/" + file + "?" + secret, {}},
        {"another host", url(dir / "home/clip.webm"), {"Host: evil.test:" + port}},
        {"localhost by name", url(dir / "home/clip.webm"), {"Host: localhost:" + port}},
        {"another port", url(dir / "home/clip.webm"), {"Host: 127.0.0.1:1"}},
        {"another of its own ports",
         url(dir / "home/clip.webm"),
         {"Host: 127.0.0.1:" + std::to_string(server->ports()[1])}},
        {"outside the scope", url(dir / "outside/secret.txt"), {}},
        {"out by traversal", url(dir / "home/../outside/secret.txt"), {}},
        {"a folder", url(dir / "home"), {}},
        {"another method", url(dir / "home/clip.webm"), {}, "POST", 405},
        {"missing file", url(dir / "home/none.webm"), {}, "GET", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fetched = fetch(c.url, {.method = c.method, .headers = c.headers});
        ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
        EXPECT_EQ(fetched.status, c.status);
        // The outside file holds the word secret and the clip starts with abcdef, so a refusal
        // that leaked the start of either would be caught here.
        EXPECT_EQ(fetched.body.find("secret"), std::string::npos);
        EXPECT_EQ(fetched.body.find("abcdef"), std::string::npos);
    }
}

TEST_F(MediaServerTest, EachLaunchHasASecretOfItsOwn) {
    auto other = fw::MediaServer::start(fw::PathScope({"$HOME/**"}, {}, paths));
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE((*other)->ports()[0], server->ports()[0]);
    auto path_of = [](const std::string& base) { return base.substr(base.find('/', 7)); };
    EXPECT_NE(path_of((*other)->bases()[0]), path_of(server->bases()[0]));
    EXPECT_GE(path_of(server->bases()[0]).size(), 34u);  // "/" + 32 hex digits + "/"
    // One launch's ports share its secret.
    for (const auto& base : server->bases())
        EXPECT_EQ(path_of(base), path_of(server->bases()[0]));
}

// The close-on-exec flag of each of this process's sockets bound to `port` on our side.
std::vector<bool> close_on_exec_of_sockets_on(std::uint16_t port) {
    // Each open descriptor is looked up through /proc/self/fd. Because the local port is compared,
    // the listener and the connections accepted from it count, while a client socket in this same
    // process has another local port and does not.
    std::vector<bool> flags;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        struct stat info {};
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The checks run in this order because a descriptor may be closed after it was listed, or
        // may not be a socket at all; either is skipped before its address is read.
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        flags.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return flags;
}

// The web engine's processes, started by the program meanwhile, must not hold the listener (and could then
// take its connections) nor a connection.
TEST_F(MediaServerTest, ItsListenerAndConnectionsAreClosedOnExec) {
    for (std::uint16_t port : server->ports()) {
        SCOPED_TRACE(port);
        // The test's own end is opened close-on-exec too, but it is not among the sockets
        // examined.
        UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The listener, and the connection once the server has taken it (a minute bounds a hang).
        std::vector<bool> flags;
        // connect can succeed before the server has accepted, so the list is rebuilt every 10 ms
        // until it holds two sockets. 6000 rounds of 10 ms make the minute.
        for (int i = 0; i < 6000 && flags.size() < 2; ++i) {
            flags = close_on_exec_of_sockets_on(port);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Exactly two are expected, the listener and one connection. The assertion also guards the
        // two index accesses after it.
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_TRUE(flags[0]);
        EXPECT_TRUE(flags[1]);
    }
}

}  // namespace
