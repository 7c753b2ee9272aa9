// Real audio and video files, made by GStreamer's gst-launch-1.0: what a user brings or a server sends,
// for tests that must see how real containers begin.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace test_support {

// Sources of ten small frames and of a short tone, to be followed by an encoder and a muxer.
inline const std::string kGstVideo = "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=10/1 ! ";
inline const std::string kGstSound = "audiotestsrc num-buffers=20 ! ";

bool have_gstreamer();
inline constexpr const char* kNeedsGstreamer = "needs GStreamer's gst-launch-1.0 (scripts/setup installs it)";

// The bytes the pipeline (space-separated, without its sink) makes, by way of a file in `folder`; the
// error text of a pipeline that fails.
Result<std::string> gst_media(const std::string& pipeline, const std::filesystem::path& folder);

}  // namespace test_support
