// Keeps a click behind the keys typed before it. The real window's web view hands the page key events one
// at a time, each once the page has taken the last, and pointer events on a road of their own beside them:
// a click right after fast typing would reach the page while keys are still queued, act on a field cut
// short, and move the focus away from the keys still coming. So a button event that comes while keys
// handed over may still be on their way is held; a marker key goes to the page behind those keys, and
// once the page has taken it every held event goes on, in the order it came. Later pointer events queue
// behind a held one, so a press, its moves and its release keep their order.
//
// How long a click waits is the page's to say, never a guess of the clock's: it goes on when the page
// answers the marker, however late (a page busy, or its process stopped, for minutes takes its keys and
// the marker in their order when it runs again). The marker counts as lost only when the page is seen
// running and taking nothing: it answers the questions the window puts to it, one after another, for
// `kMarkerLost` from its first answer since it last took a key, without taking a key or the marker. The
// page takes its events and answers its questions in the order they were sent, and the web view sends
// the next key only once the page has taken the last: a question asked after an answer comes behind any
// key then on its way, so a page still working through its keys reports one before that answer.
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

    // How long a page seen running may go without taking a key or the marker before the marker counts as
    // lost (a key went where the page's input listener is not, a frame without it, a dialog of the engine's).
    static constexpr std::chrono::milliseconds kMarkerLost{3000};

    // `send_marker` puts a marker key behind the keys handed over so far; false when it cannot, and the
    // event goes on unheld. `ask_page` puts a question to the page, answered by `page_answered`; one is
    // out at a time.
    InputOrder(std::function<bool()> send_marker, std::function<void()> ask_page);

    // A key event went on to the page.
    void key_sent();

    // A pointer event came: true when it may go on now; otherwise `later` delivers it when its turn comes.
    bool pointer(Pointer kind, Deliver later);

    // The page took a key (one ahead of the marker, while a click waits): it is still at work on them.
    void key_taken();

    // The page took the marker: the keys ahead of it are in, and the held events go on.
    void marker_taken();

    // The page answered the last question at `now`. True when that shows the marker lost: the held events
    // have gone on.
    bool page_answered(Time now);

    // The marker will not come (the page went away): the held events go on as they are.
    void release();

    bool holding() const { return !held_.empty(); }

  private:
    void ask();
    void deliver_held();

    std::function<bool()> send_marker_;
    std::function<void()> ask_page_;
    std::deque<Deliver> held_;
    // A key went on since the last marker was sent (or ever).
    bool keys_unconfirmed_ = false;
    bool marker_out_ = false;
    bool question_out_ = false;
    // The page's first answer since it last took a key, while a click waits.
    std::optional<Time> idle_since_;
};

}  // namespace fw
