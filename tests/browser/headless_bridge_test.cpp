// Which headless window a page served in browser mode belongs to.
#include <gtest/gtest.h>

#include "framework/browser/headless_bridge.h"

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

}  // namespace
