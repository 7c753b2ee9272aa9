// Keeps the keys and clicks a web view hands its page in the order the user made them. The real window's
// web view hands the page key events one at a time, each once the page has taken the last, and pointer
// events likewise on a road of their own beside them: on a page slow to take them, a click right after
// fast typing would overtake keys still queued (act on a field cut short, move the focus away from them),
// and keys typed right after a click would overtake the click and land in the field it was to leave.
// So the window holds an event while one it handed over that must come first may still be on its way:
// - a button event after keys waits behind a marker key sent behind those keys, until the page takes it;
// - a key after a button event waits until the page has taken every button event handed over (its input
//   listener tells of each press and release it takes);
// - any event waits while one before it is held, so everything goes on in the order it came.
// Before an end asks the page to save, it settles the same way: it waits behind a marker for the keys, and
// for every button event handed over, so that the page writes what the user typed up to the end.
//
// How long an event waits is the page's to say, never a guess of the clock's: it goes on when the page
// takes what it waits for, however late (a page busy, or its process stopped, for minutes takes its events
// in their order when it runs again). What it waits for counts as lost only when the page is seen running
// and taking nothing: it answers the questions the window puts to it, one after another, for `kMarkerLost`
// from its first answer since it last took an event, without taking a key, a button event or the marker.
// The page takes its events and answers its questions in the order they were sent, and the web view sends
// the next event only once the page has taken the last: a question asked after an answer comes behind any
// event then on its way, so a page still working through its events reports one before that answer.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace fw {

class InputOrder {
  public:
    using Deliver = std::function<void()>;
    using Time = std::chrono::steady_clock::time_point;
    enum class Pointer { Button, Other };

    // How long a page seen running may go without taking an event before what a held event waits for
    // counts as lost (it went where the page's input listener is not: a dialog of the engine's, a press
    // the page never hears).
    static constexpr std::chrono::milliseconds kMarkerLost{3000};

    // `send_marker` puts a marker key behind the keys handed over so far; false when it cannot, and the
    // event goes on unheld. `ask_page` puts a question to the page, answered by `page_answered`; one is
    // out at a time.
    InputOrder(std::function<bool()> send_marker, std::function<void()> ask_page);

    // A key event came: true when it may go on now; otherwise `later` delivers it when its turn comes.
    bool key(Deliver later);

    // A pointer event came: true when it may go on now; otherwise `later` delivers it when its turn comes.
    bool pointer(Pointer kind, Deliver later);

    // An end is near: true when the page has taken everything handed over so far; otherwise `settled` runs
    // once it has (the held events gone on, the keys confirmed by a marker, the button events told of).
    bool settle(Deliver settled);

    // The page took a key (one ahead of the marker): it is still at work on them.
    void key_taken();

    // The page took the marker: the keys ahead of it are in, and the button event behind it goes on.
    void marker_taken();

    // The page took a press or release handed over: once it has taken them all, the keys behind them go on.
    void button_taken();

    // The web view asked for its menu: the page has taken the press that brought it and drops the button
    // events after it until the menu is gone, telling of none. Nothing handed over so far is waited for.
    void buttons_dropped();

    // The page answered the last question at `now`. True when that shows what a held event waited for
    // lost: it has gone on.
    bool page_answered(Time now);

    // The page went away: the held events go on as they are, and nothing handed over is waited for.
    void release();

    bool holding() const { return !held_.empty(); }

  private:
    enum class Kind { Key, Button, Other, Settle };
    struct Held {
        Kind kind;
        Deliver deliver;
    };

    bool came(Kind kind, Deliver later);
    bool must_wait(Kind kind);
    void went(Kind kind);
    void pump();
    void ask();

    std::function<bool()> send_marker_;
    std::function<void()> ask_page_;
    std::deque<Held> held_;
    // A key went on since the last marker was sent (or ever).
    bool keys_unconfirmed_ = false;
    bool marker_out_ = false;
    // The button events handed over that the page has not told of yet.
    int buttons_out_ = 0;
    bool question_out_ = false;
    // The page's first answer since it last took an event, while an event waits.
    std::optional<Time> idle_since_;
};

}  // namespace fw
