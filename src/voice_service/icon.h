// The voice studio window's icon, drawn by the program itself: 128 x 128 RGBA pixels.
#pragma once

#include "framework/types.h"

namespace voice_service {

fw::WindowIcon voice_window_icon();

}  // namespace voice_service
