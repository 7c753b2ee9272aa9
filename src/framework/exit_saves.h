// Before the program or one of its windows ends, each open page writes what it still holds to save (a change
// waits a moment before it is written, and would go with the page). First each window's page takes the input
// the window already holds (keys typed just before the end are still on their way to it), at most a bound of
// its own. The pages that listen to "tarnis://save-before-exit" are then asked, with {"round", "canAsk"};
// each answers "plugin:app|saved_for_exit" with {"round", "cancel"} once written. The end waits for every
// asked page, at most a bound, so that a page that does not answer cannot hold it. Only where the user closes
// a window and can be asked ("canAsk") may a page keep it open ("cancel"): it then asks the user itself and
// ends by its own road later.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct AppCore;

inline constexpr std::string_view kSaveBeforeExitEvent = "tarnis://save-before-exit";

class ExitSaves {
  public:
    // How long an end waits for the pages' answers. Set before the run (tests use a short one).
    std::chrono::milliseconds bound{std::chrono::seconds(3)};
    // How long it waits, before asking, for a page to take the input its window holds.
    std::chrono::milliseconds input_bound{1500};

    // A page of `webview` listens (or stops listening) to events; only the save-before-exit event counts.
    void listened(const std::string& webview, std::string_view event, long long id);
    void unlistened(const std::string& webview, long long id);
    // The page of `webview` went (a new load, its window gone): it is asked nothing more.
    void page_gone(const std::string& webview);
    // The same for every web view but those of `windows` (the windows that are left).
    void keep_only(const std::vector<std::string>& windows);

    // Lets the pages of every window (of `webview` only, when given) take their windows' input, then asks the
    // listening ones among them to write what they hold; `done` runs on the main loop with whether a page
    // kept its window open (only when `can_ask`), once every window's input is in and every asked page has
    // answered, or the bounds have passed; at once when there is no window and no page listens. Main loop.
    void ask(AppCore& core, std::optional<std::string> webview, bool can_ask, std::function<void(bool kept)> done);
    // The answer of the page of `webview` to `round`; an answer to no open round of that page changes nothing.
    void answered(const std::string& webview, long long round, bool cancel);
    // Ends every open round now, as its bound would: the user will not wait for the pages any longer.
    // Main loop.
    void cut_short();

  private:
    struct Wake;
    struct Round {
        // The web views whose input is not in yet, and the pages asked (or to be asked) that have not answered.
        std::set<std::string> settling;
        std::set<std::string> waiting;
        bool can_ask = false;
        bool kept = false;
        std::function<void(bool)> done;
        // Wakes the round's timer once it has ended.
        std::shared_ptr<Wake> wake;
    };
    // The input of `webview` is in: its page, when it listens, is asked now.
    void settled(AppCore& core, long long round, const std::string& webview);
    enum class Ended { Answered, TimedOut, CutShort };
    // Ends the round when it is still open: after the last answer, when its bound has passed or cut short.
    void finish(long long round, Ended how = Ended::Answered);

    std::mutex mutex_;
    std::map<std::string, std::set<long long>, std::less<>> listening_;
    std::map<long long, Round> rounds_;
    long long next_round_ = 1;
};

}  // namespace fw
