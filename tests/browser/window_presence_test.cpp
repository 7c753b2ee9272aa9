// Which windows the browser's pages still show: a window goes only once no page has shown it for the whole
// grace, a reload within it keeps it, and the last page gone takes every window with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "framework/browser/window_presence.h"

namespace {

using namespace std::chrono_literals;
using fw::browser::WindowPresence;

class WindowPresenceTest : public ::testing::Test {
  protected:
    std::vector<std::string> closed() {
        std::lock_guard lock(mutex);
        return closed_;
    }
    // The windows closed once `window` is, in order; a minute at most.
    std::vector<std::string> closed_through(const std::string& window) {
        for (int i = 0; i < 6000; ++i) {
            auto now = closed();
            if (std::find(now.begin(), now.end(), window) != now.end())
                return now;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << window << " was not closed";
        return closed();
    }

    std::mutex mutex;
    std::vector<std::string> closed_;
    int all_closed = 0;
    // Short, yet longer than the moment between two reports of a reload on a busy machine.
    WindowPresence presence{500ms,
                            {[this](const std::string& window) {
                                 std::lock_guard lock(mutex);
                                 closed_.push_back(window);
                             },
                             [this] {
                                 std::lock_guard lock(mutex);
                                 closed_.push_back("*");
                             }}};
};

TEST_F(WindowPresenceTest, AWindowGoesOnceNoPageShowsItForTheGraceAndAReloadKeepsIt) {
    presence.show("browser", {"main", "desk", "viewfinder"});
    presence.show("other", {"main"});
    const auto gone_at = std::chrono::steady_clock::now();
    presence.show("browser", {"main", "viewfinder"});
    EXPECT_EQ(closed_through("desk"), std::vector<std::string>{"desk"});
    EXPECT_GE(std::chrono::steady_clock::now() - gone_at, 500ms);

    // A reload: the page goes and comes back at once. A window that goes later is closed first.
    presence.show("browser", {"main"});
    presence.show("browser", {"main", "viewfinder"});
    presence.show("browser", {"main", "viewfinder", "marker"});
    presence.show("browser", {"main", "viewfinder"});
    EXPECT_EQ(closed_through("marker"), (std::vector<std::string>{"desk", "marker"}));

    // A window another stream still shows stays; the last stream's end takes every window.
    presence.ended("browser");
    presence.show("late", {"previz"});
    presence.show("late", {});
    EXPECT_EQ(closed_through("previz"), (std::vector<std::string>{"desk", "marker", "viewfinder", "previz"}));
    presence.ended("other");
    presence.ended("late");
    EXPECT_EQ(closed_through("*"), (std::vector<std::string>{"desk", "marker", "viewfinder", "previz", "main", "*"}));
}

TEST_F(WindowPresenceTest, AWindowMadeAgainBeforeItsPageCameIsNotClosed) {
    // The page's tab closed, then the window was made again (the desk reopened) before its page came.
    presence.show("browser", {"main", "desk"});
    presence.show("browser", {"main"});
    presence.forget("desk");
    presence.show("browser", {"main", "marker"});
    presence.show("browser", {"main"});
    EXPECT_EQ(closed_through("marker"), std::vector<std::string>{"marker"});
}

}  // namespace
