// The preview stream: one MJPEG response (multipart/x-mixed-replace) whose parts are the previews the
// desktop pushes. Each open stream counts as one viewer, sees only the newest preview, and ends once the
// token it was opened with is no longer the pairing token.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "phone_pilot/mod/state.h"

namespace phone_pilot {

// The response head, besides status 200. No Content-Length: the body lasts as long as the stream.
inline constexpr std::string_view kStreamContentType = "multipart/x-mixed-replace; boundary=frame";
inline constexpr std::string_view kStreamCacheControl = "no-cache";
inline constexpr std::string_view kStreamConnection = "close";

// One part in one buffer: boundary line, the JPEG's headers, an empty line, the bytes, CR LF.
std::string build_preview_part(std::span<const std::uint8_t> jpeg);

class PreviewStream {
  public:
    // Counts the viewer and subscribes; the preview present now counts as seen.
    PreviewStream(std::shared_ptr<PhonePilotState> state, std::string token);
    PreviewStream(const PreviewStream&) = delete;
    PreviewStream& operator=(const PreviewStream&) = delete;

    // Waits for the next preview and returns its part, or nothing when the stream ends: the token stopped
    // matching (checked before every wait and after every wake) or cancel() was called.
    std::optional<std::string> next_preview_part();
    // Ends a wait from another thread (the server stops, the client hung up); the stream then ends.
    void cancel();

  private:
    bool token_matches();

    std::shared_ptr<PhonePilotState> state_;
    ViewerGuard viewer_;
    PreviewSubscription subscription_;
    std::string token_;
};

// Opens a stream for the request's query string. Only the query's `token` counts (empty when absent):
// a stream admitted by a header or cookie token ends at its first check. An unreadable query is the
// reader's error, and no viewer is counted.
Result<std::unique_ptr<PreviewStream>> stream_preview(std::shared_ptr<PhonePilotState> state, std::string_view query);

}  // namespace phone_pilot
