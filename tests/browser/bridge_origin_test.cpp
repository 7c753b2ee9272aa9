// Browser mode keeps the pages' stored work across restarts: the bridge comes back under the origin kept
// for its data folder (the same host name, the same port when it is free), with a new key each time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <regex>

#include "core/unique_fd.h"
#include "framework/browser/bridge_origin.h"
#include "support/headless_runner.h"

namespace {

using test_support::HeadlessRunner;

struct Announced {
    std::string host;
    int port = 0;
    std::string key;
    std::string stderr_text;
};

// One start of tarnis-headless in browser mode on the runner's folders, and what it announced.
Announced start_bridge(const HeadlessRunner& runner) {
    auto run = runner.run({}, {"--http-bridge", "0"});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    if (run.lines.empty() || !run.lines[0].contains("bridge")) {
        ADD_FAILURE() << "no bridge announced; standard error:\n" << run.stderr_text;
        return {};
    }
    std::string address = run.lines[0]["bridge"];
    std::smatch parts;
    static const std::regex form(R"(^http://(tarnis-[0-9a-f]{20}\.localhost):(\d+)/\?tarnis-key=([A-Za-z0-9_-]+)$)");
    if (!std::regex_match(address, parts, form)) {
        ADD_FAILURE() << "unexpected address " << address;
        return {};
    }
    return {parts[1], std::stoi(parts[2]), parts[3], run.stderr_text};
}

// Someone else listening on the loopback port, as long as it lives.
UniqueFd occupy(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd.get(), 1), 0);
    return fd;
}

TEST(BridgeOrigin, ARestartOnTheSameDataComesBackUnderTheSameOriginWithANewKey) {
    HeadlessRunner runner;
    auto first = start_bridge(runner);
    auto second = start_bridge(runner);
    ASSERT_FALSE(first.host.empty());
    EXPECT_EQ(second.host, first.host);
    EXPECT_EQ(second.port, first.port);
    EXPECT_NE(second.key, first.key);
    // The name lies with the data, for the user alone.
    struct stat kept {};
    ASSERT_EQ(::stat((runner.app_data_dir() / fw::browser::kOriginFile).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0600u);
}

TEST(BridgeOrigin, EachDataFolderHasANameOfItsOwnEvenACopiedOne) {
    HeadlessRunner one;
    HeadlessRunner other;
    auto first = start_bridge(one);
    EXPECT_NE(start_bridge(other).host, first.host);

    // A copy of the first folder's file in a third folder names the folder it was made for: not taken.
    HeadlessRunner copy;
    std::filesystem::create_directories(copy.app_data_dir());
    std::filesystem::copy_file(one.app_data_dir() / fw::browser::kOriginFile,
                               copy.app_data_dir() / fw::browser::kOriginFile);
    auto copied = start_bridge(copy);
    EXPECT_NE(copied.host, first.host);
    EXPECT_EQ(start_bridge(copy).host, copied.host);
}

// One run that finds the folder's port taken serves elsewhere, but the folder keeps its port: the next
// start with it free is back under the origin the browser keeps the pages' work for.
TEST(BridgeOrigin, TheFoldersPortTakenForOneRunIsTakenAgainOnceFree) {
    HeadlessRunner runner;
    auto first = start_bridge(runner);
    ASSERT_NE(first.port, 0);
    {
        auto taken = occupy(first.port);
        auto moved = start_bridge(runner);
        EXPECT_EQ(moved.host, first.host);
        EXPECT_NE(moved.port, first.port);
        EXPECT_NE(moved.stderr_text.find("cannot listen on its folder's port " + std::to_string(first.port)),
                  std::string::npos)
            << moved.stderr_text;
    }
    auto back = start_bridge(runner);
    EXPECT_EQ(back.host, first.host);
    EXPECT_EQ(back.port, first.port);
}

// Whatever stands in the file's place that is no small regular file is passed over with one line, without
// blocking the start (a FIFO waits for a writer) or filling the memory (a device never ends), and the
// next start finds a sound file again.
TEST(BridgeOrigin, AKeptFileThatIsNoSmallRegularFileIsPassedOverAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); }},
        {"a 1 MB file",
         [](const std::filesystem::path& file) { test_support::write_file(file, std::string(1 << 20, ' ')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRunner runner;
        std::filesystem::create_directories(runner.app_data_dir());
        c.plant(runner.app_data_dir() / fw::browser::kOriginFile);
        auto started = start_bridge(runner);
        ASSERT_FALSE(started.host.empty());
        std::size_t said = 0;
        for (auto at = started.stderr_text.find("is passed over"); at != std::string::npos;
             at = started.stderr_text.find("is passed over", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << started.stderr_text;
        auto again = start_bridge(runner);
        EXPECT_EQ(again.host, started.host);
        EXPECT_EQ(again.stderr_text.find("is passed over"), std::string::npos) << again.stderr_text;
    }
}

TEST(BridgeOrigin, AKeptNameOfAnotherFormIsNotTaken) {
    HeadlessRunner runner;
    auto first = start_bridge(runner);
    std::string text = test_support::read_file(runner.app_data_dir() / fw::browser::kOriginFile);
    text.replace(text.find(first.host), first.host.size(), "example.com");
    test_support::write_file(runner.app_data_dir() / fw::browser::kOriginFile, text);
    auto again = start_bridge(runner);
    EXPECT_NE(again.host, first.host);
    EXPECT_NE(again.host, "example.com");
}

}  // namespace
