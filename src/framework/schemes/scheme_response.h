// One answer of a custom scheme (app, asset) as plain data, so the serving rules are testable without
// a web view; the back end turns it into its web engine's response.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A file's bytes streamed from disk instead of held in `body`: `length` bytes from `offset`.
    struct FileBody {
        std::filesystem::path path;
        uint64_t length = 0;
        uint64_t offset = 0;
    };
    std::optional<FileBody> file;

    // The first header of that name (compared without case), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace fw
