// Which of the program's windows the browser's pages still show. In browser mode a window's page is a tab,
// and closing the tab (or the whole browser) is how the user closes the window: a window some page showed
// and none shows any more is closed once a grace has passed without a page of it coming back. A reload
// comes back within the grace; a tab or a browser closed does not. When no page of any browser is left,
// every window goes, those no page ever showed too (a desk whose tab the browser refused).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fw::browser {

struct PresenceActions {
    // Closes a window whose pages went away.
    std::function<void(const std::string& window)> close;
    // Closes every window: no page shows any.
    std::function<void()> close_all;
};

class WindowPresence {
  public:
    WindowPresence(std::chrono::milliseconds grace, PresenceActions actions);
    ~WindowPresence();
    WindowPresence(const WindowPresence&) = delete;
    WindowPresence& operator=(const WindowPresence&) = delete;

    // The windows the pages on one event stream show now: all of them, a window left out is no longer shown
    // there.
    void show(const std::string& stream, std::vector<std::string> windows);
    // The stream ended: its pages show nothing.
    void ended(std::string_view stream);
    // The window was made or closed by another road: no grace runs for it until a page shows it and goes.
    void forget(std::string_view window);
    // No window is closed from now on.
    void stop();

  private:
    // The lock must be held: starts the grace of each window no stream shows any more.
    void shown_changed_locked(const std::set<std::string, std::less<>>& before);
    std::set<std::string, std::less<>> shown_locked() const;
    void run();

    const std::chrono::milliseconds grace_;
    const PresenceActions actions_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> streams_;
    // Windows no page shows, with the moment they are closed at.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> leaving_;
    bool stopped_ = false;
    std::thread timer_;
};

}  // namespace fw::browser
