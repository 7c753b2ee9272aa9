// Keeps a click behind the keys typed before it. The real window's web view hands the page key events one
// at a time, each once the page has taken the last, and pointer events on a road of their own beside them:
// a click right after fast typing would reach the page while keys are still queued, act on a field cut
// short, and move the focus away from the keys still coming. So a button event that comes while keys
// handed over may still be on their way is held; a marker key goes to the page behind those keys, and
// once the page has taken it every held event goes on, in the order it came. Later pointer events queue
// behind a held one, so a press, its moves and its release keep their order.
#pragma once

#include <deque>
#include <functional>

namespace fw {

class InputOrder {
  public:
    using Deliver = std::function<void()>;
    enum class Pointer { Button, Other };

    // `send_marker` puts a marker key behind the keys handed over so far; false when it cannot, and the
    // event goes on unheld.
    explicit InputOrder(std::function<bool()> send_marker);

    // A key event went on to the page.
    void key_sent();

    // A pointer event came: true when it may go on now; otherwise `later` delivers it when its turn comes.
    bool pointer(Pointer kind, Deliver later);

    // The page took the marker: the keys ahead of it are in, and the held events go on.
    void marker_taken();

    // The marker will not come (the page went away, or stopped taking keys): the held events go on as
    // they are.
    void release();

    bool holding() const { return !held_.empty(); }

  private:
    void deliver_held();

    std::function<bool()> send_marker_;
    std::deque<Deliver> held_;
    // A key went on since the last marker was sent (or ever).
    bool keys_unconfirmed_ = false;
    bool marker_out_ = false;
};

}  // namespace fw
