#include "framework/input_order.h"

#include <utility>

namespace fw {

InputOrder::InputOrder(std::function<bool()> send_marker) : send_marker_(std::move(send_marker)) {}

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
    return false;
}

void InputOrder::marker_taken() {
    if (!marker_out_)
        return;
    marker_out_ = false;
    deliver_held();
}

void InputOrder::release() {
    marker_out_ = false;
    deliver_held();
}

void InputOrder::deliver_held() {
    // Taken out first: a delivery may bring further events in.
    auto held = std::exchange(held_, {});
    for (auto& deliver : held)
        deliver();
}

}  // namespace fw
