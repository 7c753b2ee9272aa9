// A click right after typing waits for the keys typed ahead of it: held behind a marker, then delivered in
// the order the events came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/input_order.h"

namespace {

using fw::InputOrder;
using Pointer = InputOrder::Pointer;

struct Road {
    std::vector<std::string> page;  // what reached the page, in order
    int markers = 0;
    bool can_mark = true;
    InputOrder order{[this] {
        if (can_mark)
            page.push_back("marker " + std::to_string(++markers));
        return can_mark;
    }};

    void key(const std::string& name) {
        order.key_sent();
        page.push_back(name);
    }
    // A pointer event: reaches the page now or when the order delivers it.
    void pointer(const std::string& name, Pointer kind = Pointer::Button) {
        if (order.pointer(kind, [this, name] { page.push_back(name); }))
            page.push_back(name);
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

TEST(InputOrder, KeysTypedWhileAClickWaitsAreWaitedForByTheNextClick) {
    Road road;
    road.key("a");
    road.pointer("press");
    road.key("b");  // after the press: it does not hold the press back
    road.pointer("release");
    road.order.marker_taken();
    EXPECT_EQ(road.page, (std::vector<std::string>{"a", "marker 1", "b", "press", "release"}));

    road.pointer("press 2");
    EXPECT_EQ(road.markers, 2);
    EXPECT_EQ(road.page.back(), "marker 2");
}

TEST(InputOrder, GivingUpOnTheMarkerLetsTheClickGo) {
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
}

}  // namespace
