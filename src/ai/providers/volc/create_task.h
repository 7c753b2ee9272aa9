// How a provider request becomes an Ark create-task body: the model name, the prompt, and the reference
// media with the roles the requested reference mode and the number of images give them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "ai/providers/volc/task_records.h"

namespace ai::volc {

inline constexpr std::string_view kLogTarget = "app_lib::ai::providers::volc";

// The model string without a leading "volc/".
std::string resolve_model(std::string_view model);

// The mode the images are placed by: a frame mode only holds for its number of images (else "auto",
// with a warning); "reference" always holds; anything else is "auto".
std::string effective_reference_mode(std::string_view requested, std::size_t image_count);

// The role of the image at `index` of `image_count` under an effective mode; `other_references` when the
// request also carries videos or audios.
std::string_view image_role(std::string_view mode, std::size_t index, std::size_t image_count, bool other_references);

// The create-task body, logging each step as it is taken.
CreateTaskRequest build_create_task_request(const ProviderRequest& request);

}  // namespace ai::volc
