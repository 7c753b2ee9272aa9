/*
 * Resolves folders from XDG variables, falling back to places under the home folder. Variables are
 * read through env_path, which treats unset, empty and relative values alike as absent. The
 * folders are neither created nor checked for existence.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {
namespace {

std::filesystem::path env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value && value[0] == '/')
        return value;
    return {};
}

}  // namespace

std::filesystem::path home_dir() {
    if (auto home = env_path("HOME"); !home.empty())
        return home;
    // Without a usable HOME, the user database entry of the real user id decides.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path app_data_dir(std::string_view identifier) {
    auto base = env_path("XDG_DATA_HOME");
    if (base.empty())
        base = home_dir() / ".local" / "share";
    return base / std::string(identifier);
}

std::filesystem::path user_dir(std::string_view xdg_name, std::string_view fallback) {
    auto config = env_path("XDG_CONFIG_HOME");
    if (config.empty())
        config = home_dir() / ".config";
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    // The trailing equals sign makes the whole name match: DOWNLOAD looks for lines starting with
    // XDG_DOWNLOAD_DIR=.
    std::string key = "XDG_" + std::string(xdg_name) + "_DIR=";
    while (std::getline(file, line)) {
        if (!line.starts_with(key))
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Cuts the slash too, as joining an absolute path would discard the home folder:
        // $HOME/Music drops 6 characters and leaves Music. A bare $HOME has only 5 to drop and
        // gives the home folder.
        if (value.starts_with("$HOME"))
            return home_dir() / value.substr(value.size() > 5 ? 6 : 5);
        if (value.starts_with("/"))
            return value;
    }
    return home_dir() / std::string(fallback);
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The error code overload keeps this from throwing; if the working directory cannot be read
    // either, the path is empty.
    if (ec)
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path runtime_dir() {
    return env_path("XDG_RUNTIME_DIR");
}

std::filesystem::path cache_home() {
    auto dir = env_path("XDG_CACHE_HOME");
    return dir.empty() ? home_dir() / ".cache" : dir;
}

}  // namespace platform
