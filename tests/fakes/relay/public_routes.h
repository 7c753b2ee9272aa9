// What the fake relay serves besides its protocol: the media files its generation replies name, the
// brand profile and login cards that pages read directly, and the CORS answers that let a page of
// another origin (the main window, the browser bridge) read them.
#pragma once

#include <optional>
#include <string>

#include "support/loopback_server.h"

namespace fakes {

inline constexpr const char* kFakeImagePath = "/media/image-1.png";
inline constexpr const char* kFakeVideoPath = "/media/t1.mp4";
inline constexpr const char* kFakeAudioPath = "/media/bgm-1.wav";

// The answer to a GET of a media file, the brand or the login cards; nothing for other requests.
std::optional<test_support::Reply> public_route_reply(const test_support::RecordedRequest& request,
                                                      const std::string& base_url);

// The answer to a CORS preflight (OPTIONS), and the header every reply gets so pages may read it.
test_support::Reply cors_preflight_reply();
void allow_any_origin(test_support::Reply& reply);

// The image the fake's image generation names: 512 × 512 PNG, a 2 × 2 grid of four colours split by
// white lines 8 pixels wide, so it also serves as a storyboard sheet.
const std::string& fake_image_png();

}  // namespace fakes
