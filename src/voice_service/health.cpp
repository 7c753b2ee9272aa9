/*
 * Classifies whatever answers on the voice port by one HTTP request. No response means Down; a
 * response is Ours only if it has a success status, the marker and a listening process that runs
 * the given program, and Foreign otherwise.
 */
#include "voice_service/health.h"

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/http_status.h"
#include "core/log.h"
#include "core/text.h"
#include "sidecar/port_owner.h"
#include "voice_service/log_target.h"

namespace voice_service {
namespace {

// What a health reply may hold; a larger one is not our sidecar's.
constexpr std::uint64_t kMaxHealthBody = 1u << 20;
// Enough to recognise the other program without copying its whole page into the log.
constexpr std::size_t kLoggedBodyCharacters = 120;

}  // namespace

VoiceHealth check_voice_health(const sidecar::VoiceSettings& settings, const std::filesystem::path* program) {
    auto request = http::Request::get(fmt::format("http://127.0.0.1:{}/health", settings.port));
    request.direct = true;
    // Bounds the request as a whole, since callers repeat this probe in their waiting loops.
    request.timeouts.total = settings.probe_timeout;
    request.max_body_bytes = kMaxHealthBody;
    auto response = http::Client().send(request);
    if (!response) {
        // Both cases end as Down; only the log text differs.
        if (response.error().kind == http::ErrorKind::TooLarge)
            LOG_WARN(kLogTarget, "voice health 读体失败: {}", response.error().message);
        else
            LOG_WARN(kLogTarget, "voice health 请求失败: {}", response.error().message);
        return VoiceHealth::Down;
    }
    const std::string body = response->decoded_text();
    if (response->success() && body.find(kVoiceMarker) != std::string::npos) {
        // The process search comes last, so it runs only for answers that carry the marker. With a
        // null program even those are Foreign.
        if (program && sidecar::port_served_by(settings.port, *program))
            return VoiceHealth::Ours;
        LOG_WARN(kLogTarget, "voice health: port {} answers with the marker, but not from our sidecar program",
                 settings.port);
        return VoiceHealth::Foreign;
    }
    LOG_WARN(kLogTarget, "voice health 响应不符（端口可能被占）: status={} body={}",
             http::status_text(response->status), text::first_characters(body, kLoggedBodyCharacters));
    return VoiceHealth::Foreign;
}

}  // namespace voice_service
