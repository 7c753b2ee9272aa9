// Bytes from a text, and the number of entries in a folder: what many tests build and count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

namespace test_support {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::size_t entries_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace test_support
