// A click right after typing waits for the keys typed ahead of it (held behind a marker), and keys right
// after a click wait for the page to take it; held events are delivered in the order they came. What they
// wait for counts as lost only once the page is seen running and taking nothing for a while, never because
// the page is slow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/input_order.h"

namespace {

using fw::InputOrder;
using Pointer = InputOrder::Pointer;
using std::chrono::milliseconds;

struct Road {
    std::vector<std::string> page;  // what reached the page, in order
    int markers = 0;
    bool can_mark = true;
    // The page tells of each press and release as soon as it has it (otherwise the test tells it).
    bool tells_buttons = true;
    int questions = 0;
    InputOrder order{[this] {
                         if (can_mark)
                             page.push_back("marker " + std::to_string(++markers));
                         return can_mark;
                     },
                     [this] { ++questions; }};
    InputOrder::Time now{};

    // The page answers the question out `after` from the last answer.
    bool answer(milliseconds after) {
        now += after;
        return order.page_answered(now);
    }

    // A key event: reaches the page now or when the order delivers it.
    void key(const std::string& name) {
        if (order.key([this, name] { page.push_back(name); }))
            page.push_back(name);
    }
    // A pointer event: reaches the page now or when the order delivers it.
    void pointer(const std::string& name, Pointer kind = Pointer::Button) {
        const auto reach = [this, name, kind] {
            page.push_back(name);
            if (kind == Pointer::Button && tells_buttons)
                order.button_taken();
        };
        if (order.pointer(kind, reach))
            reach();
    }
};

TEST(InputOrder, AClickAfterKeysWaitsForTheMarkerAndKeepsItsOrder) {
    Road road;
    road.pointer("move");
    road.pointer("press");
    road.pointer("release");
    road.key("a");
    road.pointer("move after a", Pointer::Other);  // moves alone never wait
    road.key("b");
    road.pointer("press 2");
    EXPECT_TRUE(road.order.holding());
    road.pointer("move 2", Pointer::Other);
    road.pointer("wheel 2", Pointer::Other);
    road.pointer("release 2");
    const std::vector<std::string> before{"move", "press", "release", "a", "move after a", "b", "marker 1"};
    EXPECT_EQ(road.page, before);

    road.order.marker_taken();
    EXPECT_FALSE(road.order.holding());
    auto after = before;
    after.insert(after.end(), {"press 2", "move 2", "wheel 2", "release 2"});
    EXPECT_EQ(road.page, after);

    // No key since the marker: the next click goes straight on; a second answer to the same marker is none.
    road.order.marker_taken();
    road.pointer("press 3");
    EXPECT_EQ(road.page.back(), "press 3");
    EXPECT_EQ(road.markers, 1);
}

// Keys typed after a click reach the page only once it has taken the click's press and release, so they
// land in the field the click chose, however slow the page: also while the click waits for keys of its
// own, and with no key before the click at all. The next click waits behind a marker that follows them.
TEST(InputOrder, KeysTypedAfterAClickWaitForThePageToTakeIt) {
    Road road;
    road.tells_buttons = false;
    road.key("a");
    road.pointer("press");
    road.pointer("release");
    road.key("b");
    road.pointer("move 2", Pointer::Other);
    road.pointer("press 2");
    road.pointer("release 2");
    EXPECT_EQ(road.page, (std::vector<std::string>{"a", "marker 1"}));
    road.order.marker_taken();
    EXPECT_EQ(road.page.back(), "release");
    road.order.button_taken();
    EXPECT_EQ(road.page.back(), "release");  // b waits for the release as well
    road.order.button_taken();
    EXPECT_EQ(road.page, (std::vector<std::string>{"a", "marker 1", "press", "release", "b", "move 2", "marker 2"}));
    road.order.marker_taken();
    EXPECT_EQ(road.page.back(), "release 2");
    road.order.button_taken();
    road.order.button_taken();
    road.order.button_taken();  // a word too many lets no later key go early
    EXPECT_FALSE(road.order.holding());

    // No key before the click: it goes straight on, and the keys after it wait for it all the same.
    road.pointer("press 3");
    road.pointer("release 3");
    road.key("c");
    road.key("d");
    road.order.button_taken();
    EXPECT_EQ(road.page.back(), "release 3");
    road.order.button_taken();
    EXPECT_EQ(road.page.back(), "d");

    // A press the running page never tells of (a dialog of the engine's took it) holds the keys after it
    // for the same while as a lost marker, counted again from each event the page takes.
    road.pointer("press 4");
    road.order.marker_taken();
    road.key("e");
    EXPECT_FALSE(road.answer(milliseconds(0)));
    road.order.key_taken();
    EXPECT_FALSE(road.answer(milliseconds(10)));
    EXPECT_FALSE(road.answer(InputOrder::kMarkerLost - milliseconds(1)));
    EXPECT_EQ(road.page.back(), "press 4");
    EXPECT_TRUE(road.answer(milliseconds(1)));
    EXPECT_EQ(road.page.back(), "e");
    EXPECT_FALSE(road.order.holding());
}

// A right-click that brings the web view's menu: the page takes the press but drops the release, and tells
// of neither once the menu is asked for. Keys held behind them go on then, and later ones go straight.
TEST(InputOrder, KeysAfterARightClickGoOnOnceItsMenuIsAskedFor) {
    Road road;
    road.tells_buttons = false;
    road.pointer("right press");
    road.pointer("right release");
    road.key("a");
    road.key("b");
    EXPECT_EQ(road.page.back(), "right release");
    road.order.buttons_dropped();
    EXPECT_EQ(road.page, (std::vector<std::string>{"right press", "right release", "a", "b"}));
    road.order.button_taken();  // the press's word coming late lets nothing go early
    road.pointer("press");
    road.order.marker_taken();
    road.key("c");
    EXPECT_EQ(road.page.back(), "press");
    road.order.button_taken();
    EXPECT_EQ(road.page.back(), "c");
    EXPECT_FALSE(road.order.holding());
}

TEST(InputOrder, APageGoneLetsTheClickGo) {
    Road road;
    road.key("a");
    road.pointer("press");
    road.order.release();
    EXPECT_EQ(road.page, (std::vector<std::string>{"a", "marker 1", "press"}));
    // Its late answer finds nothing to let go; a click with no key since goes straight on.
    road.order.marker_taken();
    road.pointer("release");
    EXPECT_EQ(road.page.back(), "release");

    // Where no marker can be sent (the view is not on screen), nothing is held.
    Road unmarked;
    unmarked.can_mark = false;
    unmarked.key("a");
    unmarked.pointer("press");
    EXPECT_FALSE(unmarked.order.holding());
    EXPECT_EQ(unmarked.page, (std::vector<std::string>{"a", "press"}));

    // Keys held behind a click go on as well, and nothing handed over before is waited for.
    Road keys;
    keys.tells_buttons = false;
    keys.pointer("press");
    keys.key("b");
    keys.order.release();
    keys.key("c");
    EXPECT_EQ(keys.page, (std::vector<std::string>{"press", "b", "c"}));
}

// A slow page, or one whose process does not run for a while, keeps the click behind its keys however
// long it takes: answers that come with keys taken between them, or no answers at all, never let it go.
TEST(InputOrder, ASlowPageKeepsTheClickBehindItsKeys) {
    Road road;
    road.key("a");
    road.pointer("press");
    EXPECT_EQ(road.questions, 1);
    // Two minutes of a page taking a key every 2.5 s and answering in between.
    for (int i = 0; i < 48; ++i) {
        EXPECT_FALSE(road.answer(milliseconds(1500)));
        road.order.key_taken();
        EXPECT_FALSE(road.answer(milliseconds(1000)));
        road.order.key_taken();
    }
    EXPECT_TRUE(road.order.holding());
    EXPECT_EQ(road.questions, 97);  // one out at a time
    road.order.marker_taken();
    EXPECT_EQ(road.page.back(), "press");

    // A page that answers nothing (its process stopped) is asked nothing more and lets nothing go: the
    // question still out is the one its answer would come to.
    road.key("b");
    road.pointer("press 2");
    EXPECT_EQ(road.questions, 97);
    EXPECT_TRUE(road.order.holding());
    road.order.marker_taken();
    EXPECT_EQ(road.page.back(), "press 2");
}

// The marker is lost only when the page answers for the whole while from its first answer since the last
// key it took, taking nothing; answers that come after the click has gone on let nothing go twice.
TEST(InputOrder, AMarkerTheRunningPageNeverTakesIsLostAfterAWhile) {
    Road road;
    road.key("a");
    road.pointer("press");
    road.pointer("release");
    EXPECT_FALSE(road.answer(milliseconds(5000)));  // the first answer: the page runs from here
    road.order.key_taken();
    EXPECT_FALSE(road.answer(milliseconds(200)));  // the while starts again
    EXPECT_FALSE(road.answer(milliseconds(1000)));
    EXPECT_FALSE(road.answer(InputOrder::kMarkerLost - milliseconds(1001)));
    EXPECT_TRUE(road.order.holding());
    EXPECT_TRUE(road.answer(milliseconds(1)));
    EXPECT_FALSE(road.order.holding());
    EXPECT_EQ(road.page, (std::vector<std::string>{"a", "marker 1", "press", "release"}));
    EXPECT_FALSE(road.answer(milliseconds(10000)));
    road.order.marker_taken();  // its late answer finds nothing held
    EXPECT_EQ(road.page.size(), 4u);
}

}  // namespace

// Before an end asks the page to save, the keys handed over go in behind a marker and the button events
// handed over are told of; held events go first. A page that takes nothing holds it as long as a click.
TEST(InputOrder, AnEndWaitsForThePageToTakeWhatItWasHanded) {
    Road road;
    int settled = 0;
    const auto settle = [&] { return road.order.settle([&] { ++settled; }); };
    EXPECT_TRUE(settle()) << "nothing was handed over";

    road.key("f");
    road.key("e");
    EXPECT_FALSE(settle());
    EXPECT_EQ(road.page, (std::vector<std::string>{"f", "e", "marker 1"}));
    road.order.key_taken();
    EXPECT_EQ(settled, 0);
    road.order.marker_taken();
    EXPECT_EQ(settled, 1);

    // A click the page has not told of, with keys held behind it, and a click held behind keys.
    road.tells_buttons = false;
    road.pointer("press");
    road.key("r");
    road.key("y");
    road.order.button_taken();
    road.pointer("press 2");
    EXPECT_FALSE(settle());
    EXPECT_EQ(road.page.back(), "marker 2");
    road.order.marker_taken();
    EXPECT_EQ(road.page.back(), "press 2");
    EXPECT_EQ(settled, 1) << "settled before the page told of the press";
    road.order.button_taken();
    EXPECT_EQ(settled, 2);

    // A page seen running that takes nothing lets it go after the while a click would wait.
    road.key("1");
    EXPECT_FALSE(settle());
    EXPECT_FALSE(road.answer(milliseconds(0)));
    EXPECT_TRUE(road.answer(InputOrder::kMarkerLost));
    EXPECT_EQ(settled, 3);
    // One whose page went, at once.
    road.key("2");
    EXPECT_FALSE(settle());
    road.order.release();
    EXPECT_EQ(settled, 4);
}
