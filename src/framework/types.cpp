/*
 * Carries the answer of a page's call back to its sink. Copies of a Responder share one State,
 * whose `done` flag lets a single reply through, and refuse_for_exception uses the same path, so
 * it adds nothing after a command has already replied.
 */
#include "framework/types.h"

#include <fmt/format.h>

#include <exception>

#include "core/json/write.h"
#include "core/log.h"

namespace fw {

Responder::Responder(Sink sink, ReplyRoom room) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->room = std::move(room);
}

Status Responder::take_room(std::uint64_t bytes) const {
    // A default-made Responder and one without a room function both grant at once; `done` is not
    // touched.
    if (!state_ || !state_->room)
        return {};
    return state_->room(bytes);
}

void Responder::resolve(std::string json_text) const {
    // exchange sets the flag and returns its old value in one atomic step, so two racing threads
    // cannot both reach the sink.
    if (!state_ || state_->done.exchange(true))
        return;
    state_->sink({true, std::move(json_text)});
}

void Responder::reject(const Json& value) const {
    if (!state_ || state_->done.exchange(true))
        return;
    state_->sink({false, json::to_compact(value)});
}

void refuse_for_exception(const Responder& responder, std::string_view call) noexcept {
    // Building the message and logging it can throw, and leaving a noexcept function that way
    // would end the program.
    try {
        std::string why;
        try {
            throw;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "an unknown exception";
        }
        LOG_ERROR("framework", "command {} ended abnormally: {}", call, why);
        responder.reject_text(fmt::format("command {} ended abnormally: {}", call, why));
    } catch (...) {
        // No memory left to say why: the call is still answered if it can be.
        try {
            responder.reject_text("command ended abnormally");
        } catch (...) {
        }
    }
}

}  // namespace fw
