#include "framework/types.h"

namespace fw {

Responder::Responder(Sink sink, ReplyRoom room) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->room = std::move(room);
}

Status Responder::take_room(std::uint64_t bytes) const {
    if (!state_ || !state_->room)
        return {};
    return state_->room(bytes);
}

void Responder::resolve(std::string json_text) const {
    if (!state_ || state_->done.exchange(true))
        return;
    state_->sink({true, std::move(json_text)});
}

void Responder::reject(const Json& value) const {
    if (!state_ || state_->done.exchange(true))
        return;
    state_->sink({false, value.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

}  // namespace fw
