#include "framework/input_order.h"

#include <utility>

namespace fw {

InputOrder::InputOrder(std::function<bool()> send_marker, std::function<void()> ask_page)
    : send_marker_(std::move(send_marker)), ask_page_(std::move(ask_page)) {}

bool InputOrder::key(Deliver later) {
    return came(Kind::Key, std::move(later));
}

bool InputOrder::pointer(Pointer kind, Deliver later) {
    return came(kind == Pointer::Button ? Kind::Button : Kind::Other, std::move(later));
}

bool InputOrder::settle(Deliver settled) {
    return came(Kind::Settle, std::move(settled));
}

bool InputOrder::came(Kind kind, Deliver later) {
    if (held_.empty() && !must_wait(kind)) {
        went(kind);
        return true;
    }
    if (held_.empty()) {
        idle_since_.reset();
        ask();
    }
    held_.push_back({kind, std::move(later)});
    return false;
}

// Whether an event of `kind`, next to go, waits for the page; a button event or a settling behind keys
// sends the marker it waits for.
bool InputOrder::must_wait(Kind kind) {
    const auto keys_in = [this] {
        if (keys_unconfirmed_ && !marker_out_) {
            keys_unconfirmed_ = false;
            marker_out_ = send_marker_();
        }
        return !marker_out_;
    };
    switch (kind) {
        case Kind::Key:
            return buttons_out_ > 0;
        case Kind::Button:
            return !keys_in();
        case Kind::Settle:
            return !keys_in() || buttons_out_ > 0;
        case Kind::Other:
            break;
    }
    return false;
}

void InputOrder::went(Kind kind) {
    if (kind == Kind::Key)
        keys_unconfirmed_ = true;
    else if (kind == Kind::Button)
        ++buttons_out_;
}

void InputOrder::pump() {
    while (!held_.empty() && !must_wait(held_.front().kind)) {
        // Taken out first: a delivery may bring further events in.
        Held next = std::move(held_.front());
        held_.pop_front();
        went(next.kind);
        next.deliver();
    }
    if (!held_.empty())
        ask();
}

void InputOrder::key_taken() {
    idle_since_.reset();
}

void InputOrder::marker_taken() {
    if (!marker_out_)
        return;
    marker_out_ = false;
    idle_since_.reset();
    pump();
}

void InputOrder::button_taken() {
    if (buttons_out_ == 0)
        return;
    --buttons_out_;
    idle_since_.reset();
    pump();
}

void InputOrder::buttons_dropped() {
    if (buttons_out_ == 0)
        return;
    buttons_out_ = 0;
    idle_since_.reset();
    pump();
}

bool InputOrder::page_answered(Time now) {
    question_out_ = false;
    if (held_.empty())
        return false;
    if (!idle_since_) {
        idle_since_ = now;
    } else if (now - *idle_since_ >= kMarkerLost) {
        marker_out_ = false;
        buttons_out_ = 0;
        idle_since_.reset();
        pump();
        return true;
    }
    ask();
    return false;
}

void InputOrder::release() {
    marker_out_ = false;
    buttons_out_ = 0;
    idle_since_.reset();
    // Taken out first: a delivery may bring further events in.
    auto held = std::exchange(held_, {});
    for (auto& event : held) {
        if (event.kind == Kind::Key)
            keys_unconfirmed_ = true;
        event.deliver();
    }
}

void InputOrder::ask() {
    // An answer to a question already out counts as well: the next one goes after it.
    if (question_out_)
        return;
    question_out_ = true;
    ask_page_();
}

}  // namespace fw
