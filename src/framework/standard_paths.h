// The application's folders, gathered from the platform's standard places.
#pragma once

#include <string_view>

#include "framework/app.h"

namespace fw {

Paths standard_paths(std::string_view identifier);

}  // namespace fw
