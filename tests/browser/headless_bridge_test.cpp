// Which headless window a page served in browser mode belongs to, and what the bridge carries of the
// real application's commands.
#include <gtest/gtest.h>

#include <fstream>

#include "core/http_client.h"
#include "framework/browser/headless_bridge.h"
#include "support/headless_app.h"

namespace {

TEST(HeadlessBridge, APageBelongsToTheWindowShowingItsAddress) {
    fw::headless::HeadlessBackend backend;
    fw::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    ASSERT_TRUE(backend.create_window(main));
    fw::WindowConfig desk;
    desk.label = "director-desk-6";
    desk.url = "/desk6/index.html?openSceneId=s1";
    ASSERT_TRUE(backend.create_window(desk));

    struct Case {
        const char* path;
        const char* window;
    };
    const Case cases[] = {
        {"/", "main"},
        {"/index.html", "main"},
        {"/desk6/index.html", "director-desk-6"},
        {"/desk6/./index.html", "director-desk-6"},
        {"/previz/index.html", "main"},  // no such window: the main window's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fw::browser::headless_window_for_path(backend, c.path), c.window);
    }
}

// The file plug-in admits regular files of at most 16 MiB; the bridge carries the reply of every one it
// admits, and the next byte is refused by the plug-in, in its own words.
TEST(HeadlessBridge, CarriesTheReplyOfEveryFileTheFilePlugInAdmits) {
    test_support::HeadlessApp app;
    auto started = fw::browser::start_headless_bridge(app.backend(), app.handle(), {});
    ASSERT_TRUE(started) << started.error();
    auto& bridge = **started;
    http::Client client;
    auto swapped = client.send(http::Request::get(bridge.address()));
    ASSERT_TRUE(swapped) << swapped.error().message;
    const std::string set_cookie = swapped->headers.get("Set-Cookie").value_or("");
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

    const auto read = [&](const std::string& command, const std::filesystem::path& path) {
        fw::Json message = {{"cmd", "plugin:fs|" + command}, {"payload", {{"path", path.string()}}}};
        auto request = http::Request::post(bridge.origin() + "/__tarnis__/invoke", message.dump(), "application/json");
        request.headers.add("Cookie", cookie);
        request.headers.add("Tarnis-Window", "main");
        request.headers.add("Tarnis-Webview", "main");
        request.max_body_bytes = 128u << 20;
        auto response = client.send(request);
        EXPECT_TRUE(response) << response.error().message;
        return response ? *response : http::Response{};
    };
    const auto home = app.handle().paths().home;
    const std::uint64_t limit = 16u << 20;
    for (const auto& [name, size, byte] : {std::tuple{"ones.bin", limit, '\xff'}, {"text.txt", limit, '\x01'}}) {
        std::ofstream(home / name, std::ios::binary) << std::string(size, byte);
    }
    std::ofstream(home / "over.bin", std::ios::binary) << std::string(limit + 1, 'x');

    // Four bytes a byte as numbers, six as JSON text: the largest replies of a file at the limit.
    auto bytes = read("read_file", home / "ones.bin");
    EXPECT_EQ(bytes.headers.get("Tarnis-Outcome").value_or(""), "resolve") << bytes.text().substr(0, 300);
    EXPECT_EQ(bytes.body.size(), limit * 4 + 1);
    auto text = read("read_text_file", home / "text.txt");
    EXPECT_EQ(text.headers.get("Tarnis-Outcome").value_or(""), "resolve") << text.text().substr(0, 300);
    EXPECT_EQ(text.body.size(), limit * 6 + 2);

    auto over = read("read_file", home / "over.bin");
    EXPECT_EQ(over.headers.get("Tarnis-Outcome").value_or(""), "reject");
    EXPECT_EQ(over.text(), fw::Json("failed to open file at path: " + (home / "over.bin").string() +
                                    ": file is larger than the limit of 16777216 bytes (16777217 bytes)")
                               .dump());
}

}  // namespace
