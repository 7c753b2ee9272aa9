// Switches the IndexTTS service of a ComfyUI mirror on or off through the mirror's unified API, with one
// request sent straight to the mirror, and hands the mirror's short message back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace voice_service {

inline constexpr std::chrono::milliseconds kMirrorSwitchLimit{20'000};

// The unified API address: trimmed, trailing "/" removed, "/newapi" appended unless it ends so.
Result<std::string> normalize_mirror_base_url(std::string_view base_url);

// The message after the first `"msg":"` of the reply (up to the next quote), else its first 160 characters.
std::string mirror_message(std::string_view body);

// POST "{}" to "{api}/api/v1/services/indextts/start" (or "stop"); `limit` bounds the whole request.
Result<std::string> comfy_mirror_indextts_power(const std::string& base_url, bool on,
                                                std::chrono::milliseconds limit = kMirrorSwitchLimit);

}  // namespace voice_service
