// Image sources: the one text by which the front end names an image (data URL,
// http(s) address, file URL, asset reference or local path), resolved the same
// way by every image command.
#pragma once

#include <string_view>

#include "commands/image/codec/image.h"
#include "commands/image/remote_source.h"
#include "commands/image/source_text.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::image {

using project_state::StoreFolders;

// The source without the white space around it; "Image source is empty" when nothing is left. Every
// command that takes a source reads it through this first.
Result<std::string_view> trimmed_image_source(std::string_view source);

// The source's bytes, unchanged, and its extension (a video's or a sound's is its container's, from the
// bytes). The form is decided by the source's first bytes, case-sensitively; nothing is trimmed here.
Result<SourceBytes> resolve_image_source(const StoreFolders& folders, std::string_view source,
                                         const RemoteSourceLimits& limits = {});

// The source decoded, the format recognised from the content. Error of the
// decoder: "Failed to decode image source: {}".
Result<Image> load_image_source(const StoreFolders& folders, std::string_view source,
                                const RemoteSourceLimits& limits = {});

}  // namespace commands::image
