// PhonePilotState: where the desktop side (the pilot commands, on the main thread) and the pilot server
// (on its own thread) meet. Each part has its own plain lock; no code holds two of them at once and none
// is held across a wait or input/output. The viewer count is an atomic counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "phone_pilot/mod/preview_channel.h"
#include "phone_pilot/mod/records.h"

namespace phone_pilot {

inline constexpr double kDefaultMoveScale = 7.5;
inline constexpr double kMaxMoveScale = 30;
// A phone counts as connected while its last frame is younger than this.
inline constexpr double kConnectedWindowMs = 5000;
inline constexpr std::string_view kIdleRecordingState = "idle";
inline constexpr std::string_view kReadyRecordingStatus = "Ready for remote capture.";
// The largest preview passed on to viewers (512 KiB).
inline constexpr std::size_t kMaxPreviewBytes = 524'288;

// A value behind its own lock; the only way in is a call that holds the lock for its duration.
template <class T>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

  private:
    std::mutex mutex_;
    T value_{};
};

// What the phone has sent and the recording hand-shake with the desktop.
struct PilotSession {
    std::string recording_state{kIdleRecordingState};
    std::string recording_status{kReadyRecordingStatus};
    std::optional<PoseFrame> last_frame;
    std::optional<std::string> session_id;
    std::optional<RecordingCommand> pending_command;
    double move_scale = kDefaultMoveScale;
    std::uint64_t command_seq = 0;
    std::uint64_t ack_seq = 0;
};

// The running server as the state sees it: the one-shot, immediate shutdown signal. The server keeps
// the other end.
class ServerHandle {
  public:
    virtual ~ServerHandle() = default;
    virtual void request_stop() = 0;
};

struct PhonePilotState {
    explicit PhonePilotState(const core::Clock& clock) : clock(clock) {}

    // Time stamps of frames and the ages computed from them.
    const core::Clock& clock;
    PreviewChannel preview;
    Guarded<PilotSession> session;
    // Present exactly while the pilot counts as running.
    Guarded<std::shared_ptr<ServerHandle>> server_handle;
    Guarded<std::optional<std::string>> pairing_token;
    // The number of open preview streams; changed only by ViewerGuard.
    std::atomic<std::uint32_t> viewer_count{0};
    Guarded<std::optional<std::uint16_t>> port;
};

std::shared_ptr<PhonePilotState> new_phone_pilot_state(const core::Clock& clock = core::system_clock());

// The pilot's own time stamps: milliseconds since 1970 with a fraction; 0 before 1970.
double pilot_time_ms(const core::Clock& clock);

// Publishes one decoded preview to the viewers, or drops it: empty, over kMaxPreviewBytes, or nobody
// watching. The bytes are not examined.
void push_preview_frame(PhonePilotState& state, std::vector<std::uint8_t> jpeg);

void set_pilot_port(PhonePilotState& state, std::uint16_t port);
void set_pairing_token(PhonePilotState& state, std::string token);

// Whether `presented` is the current pairing token. With equal lengths every byte is compared, so the
// time taken does not tell where two tokens differ.
bool pairing_token_matches(PhonePilotState& state, std::string_view presented);

// The session as a stop leaves it: everything forgotten but moveScale.
void reset_session(PhonePilotState& state);

// Counts one viewer for as long as it lives; the count never falls below 0.
class ViewerGuard {
  public:
    explicit ViewerGuard(std::shared_ptr<PhonePilotState> state);
    ~ViewerGuard();
    ViewerGuard(const ViewerGuard&) = delete;
    ViewerGuard& operator=(const ViewerGuard&) = delete;

  private:
    std::shared_ptr<PhonePilotState> state_;
};

}  // namespace phone_pilot
