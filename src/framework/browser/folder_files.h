// Front-end files read straight from a built folder: lets browser mode serve a fresh front-end build
// without rebuilding the program.
#pragma once

#include <filesystem>

#include "framework/context.h"

namespace fw::browser {

class FolderFiles : public FileProvider {
  public:
    explicit FolderFiles(std::filesystem::path root) : root_(std::move(root)) {}
    // The regular file at the key below the folder; keys with ".." parts are never looked up.
    std::optional<std::string> get(std::string_view key) const override;
    std::vector<std::string> script_hashes_for(std::string_view page) const override;

  private:
    std::filesystem::path root_;
};

}  // namespace fw::browser
