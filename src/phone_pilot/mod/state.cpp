/*
 * Connects the desktop side and the server thread through one shared state, with each setter and
 * check finishing inside a single guarded call. A living ViewerGuard raises the count that
 * push_preview_frame reads before it publishes.
 */
#include "phone_pilot/mod/state.h"

#include <chrono>

namespace phone_pilot {

std::shared_ptr<PhonePilotState> new_phone_pilot_state(const core::Clock& clock) {
    return std::make_shared<PhonePilotState>(clock);
}

double pilot_time_ms(const core::Clock& clock) {
    auto since_epoch = clock.now_system().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    // Whole seconds and the rest are converted apart: 1.5 s gives 1 and 500,000,000 ns, hence
    // 1500.0.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

void push_preview_frame(PhonePilotState& state, std::vector<std::uint8_t> jpeg) {
    if (jpeg.empty() || jpeg.size() > kMaxPreviewBytes)
        return;
    // Tested before the frame is wrapped, so an unwatched pilot allocates nothing here.
    if (state.viewer_count.load() == 0)
        return;
    state.preview.publish(std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg)));
}

void set_pilot_port(PhonePilotState& state, std::uint16_t port) {
    state.port.with([&](auto& slot) { slot = port; });
}

void set_pairing_token(PhonePilotState& state, std::string token) {
    state.pairing_token.with([&](auto& slot) { slot = std::move(token); });
}

bool pairing_token_matches(PhonePilotState& state, std::string_view presented) {
    return state.pairing_token.with([&](const std::optional<std::string>& token) {
        // An unset token matches nothing, not even an empty string.
        if (!token || token->size() != presented.size())
            return false;
        unsigned char difference = 0;
        for (std::size_t i = 0; i < presented.size(); ++i)
            difference |= static_cast<unsigned char>((*token)[i] ^ presented[i]);
        return difference == 0;
    });
}

void reset_session(PhonePilotState& state) {
    state.session.with([](PilotSession& session) {
        // Saved first because the assignment below also returns both sequence numbers to 0.
        double move_scale = session.move_scale;
        session = PilotSession{};
        session.move_scale = move_scale;
    });
}

ViewerGuard::ViewerGuard(std::shared_ptr<PhonePilotState> state) : state_(std::move(state)) {
    state_->viewer_count.fetch_add(1);
}

ViewerGuard::~ViewerGuard() {
    auto& count = state_->viewer_count;
    std::uint32_t current = count.load();
    // A failed exchange reloads current, so zero is tested again; subtracting from 0 would wrap to
    // 4,294,967,295.
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

}  // namespace phone_pilot
