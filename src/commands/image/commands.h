// The bodies of the image commands that persist images and prepare node images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/image/node_image.h"
#include "commands/image/remote_source.h"
#include "commands/image/store.h"
#include "core/clock.h"

namespace commands::image {

// What tests set: the clock (timings and the writer's pauses) and the limits of
// remote sources.
struct ImageCommandSettings {
    const core::Clock* clock = &core::system_clock();
    RemoteSourceLimits remote;
};

// Stores the source's bytes as they come under their MD5 and the resolved
// extension, rewriting the file; replies the path relative to the project root
// when one is given.
Result<std::string> persist_image_source(const StoreFolders& folders, const std::string& source,
                                         const std::optional<std::string>& project_root,
                                         const std::optional<std::string>& project_id,
                                         const ImageCommandSettings& settings = {});

// Stores the bytes through the image store, records the outcome in
// persist_debug.log, replies the whole stored path.
Result<std::string> persist_image_binary(const StoreFolders& folders, const std::vector<std::uint8_t>& bytes,
                                         const std::optional<std::string>& extension,
                                         const std::optional<std::string>& project_root,
                                         const std::optional<std::string>& project_id,
                                         const ImageCommandSettings& settings = {});

Result<PreparedNodeImage> prepare_node_image_binary(const StoreFolders& folders, const std::vector<std::uint8_t>& bytes,
                                                    const std::optional<std::string>& extension,
                                                    std::optional<std::uint32_t> max_preview_dimension,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings = {});

Result<PreparedNodeImage> prepare_node_image_source(const StoreFolders& folders, const std::string& source,
                                                    std::optional<std::uint32_t> max_preview_dimension,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings = {});

}  // namespace commands::image
