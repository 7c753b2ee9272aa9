/*
 * Wraps each new preview as a multipart part for as long as the stream's token matches. The
 * serving thread sits in next_preview_part, while cancel, from another thread, ends its wait
 * through the shared subscription.
 */
#include "phone_pilot/server/stream.h"

#include <fmt/format.h>

namespace phone_pilot {

std::string build_preview_part(std::span<const std::uint8_t> jpeg) {
    std::string part = fmt::format("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: {}\r\n\r\n", jpeg.size());
    // The 2 is for the closing CR LF, so the picture is appended without a further reallocation.
    part.reserve(part.size() + jpeg.size() + 2);
    part.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    part += "\r\n";
    return part;
}

// The viewer and subscription are built from state_, not from the moved-out parameter, so state_
// must stay declared before them.
PreviewStream::PreviewStream(std::shared_ptr<PhonePilotState> state, std::string token)
    : state_(std::move(state)), viewer_(state_), subscription_(state_->preview), token_(std::move(token)) {}

bool PreviewStream::token_matches() {
    return pairing_token_matches(*state_, token_);
}

std::optional<std::string> PreviewStream::next_preview_part() {
    while (true) {
        if (!token_matches())
            return std::nullopt;
        if (!subscription_.wait_for_change())
            return std::nullopt;
        // The token may have changed during the wait; a preview must not go out under the old one.
        if (!token_matches())
            return std::nullopt;
        // "No preview" wakes the stream only to check the token again.
        if (PreviewBuffer preview = subscription_.take_newest())
            return build_preview_part(*preview);
    }
}

void PreviewStream::cancel() {
    subscription_.cancel();
}

Result<std::unique_ptr<PreviewStream>> stream_preview(std::shared_ptr<PhonePilotState> state, std::string_view query) {
    StreamQuery parsed = TRY(read_stream_query(query));
    return std::make_unique<PreviewStream>(std::move(state), parsed.token.value_or(std::string()));
}

}  // namespace phone_pilot
