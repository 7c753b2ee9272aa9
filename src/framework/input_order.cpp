#include "framework/input_order.h"

#include <utility>

namespace fw {

InputOrder::InputOrder(std::function<bool()> send_marker, std::function<void()> ask_page)
    : send_marker_(std::move(send_marker)), ask_page_(std::move(ask_page)) {}

void InputOrder::key_sent() {
    keys_unconfirmed_ = true;
}

bool InputOrder::pointer(Pointer kind, Deliver later) {
    if (!held_.empty()) {
        held_.push_back(std::move(later));
        return false;
    }
    if (kind != Pointer::Button || !keys_unconfirmed_)
        return true;
    if (!send_marker_())
        return true;
    keys_unconfirmed_ = false;
    marker_out_ = true;
    held_.push_back(std::move(later));
    idle_since_.reset();
    ask();
    return false;
}

void InputOrder::key_taken() {
    idle_since_.reset();
}

void InputOrder::marker_taken() {
    if (!marker_out_)
        return;
    marker_out_ = false;
    deliver_held();
}

bool InputOrder::page_answered(Time now) {
    question_out_ = false;
    if (!marker_out_ || held_.empty())
        return false;
    if (!idle_since_) {
        idle_since_ = now;
    } else if (now - *idle_since_ >= kMarkerLost) {
        release();
        return true;
    }
    ask();
    return false;
}

void InputOrder::release() {
    marker_out_ = false;
    idle_since_.reset();
    deliver_held();
}

void InputOrder::ask() {
    // An answer to a question already out counts as well: the next one goes after it.
    if (question_out_)
        return;
    question_out_ = true;
    ask_page_();
}

void InputOrder::deliver_held() {
    // Taken out first: a delivery may bring further events in.
    auto held = std::exchange(held_, {});
    for (auto& deliver : held)
        deliver();
}

}  // namespace fw
