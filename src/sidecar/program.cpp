/*
 * Works out paths and addresses for the sidecar launchers. Nothing here checks that the program
 * exists; path_exists is the separate test for that.
 */
#include "sidecar/program.h"

#include <fmt/format.h>

#include "core/os_error.h"

namespace sidecar {

Result<std::filesystem::path> sidecar_program(const std::optional<std::filesystem::path>& executable_dir,
                                              std::string_view name) {
    std::filesystem::path folder;
    if (executable_dir) {
        folder = *executable_dir;
    } else {
        std::error_code ec;
        // The link names the running program's own file, whatever the working directory is.
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::unexpected(fmt::format("获取可执行文件路径失败: {}", os_error_text(ec)));
        folder = exe.parent_path();
    }
    if (folder.empty())
        return std::unexpected(std::string("可执行文件路径无父目录"));
    return folder / std::string(name);
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A failed query counts as nothing there.
    return !ec && std::filesystem::exists(status);
}

std::string relay_director_endpoint(std::string_view relay_base) {
    // All trailing slashes go, so "base//" and "base" give the same endpoint.
    while (relay_base.ends_with('/'))
        relay_base.remove_suffix(1);
    return fmt::format("{}/api/relay/director", relay_base);
}

}  // namespace sidecar
