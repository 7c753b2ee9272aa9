// The Jimeng root folder, from which every path of the bridge is derived.
#pragma once

#include <filesystem>

namespace jimeng {

struct JimengPaths {
    std::filesystem::path root;
};

}  // namespace jimeng
