// Shared pieces of the asset library's tests: a project store in a temporary folder, project rows
// with or without a root path, and the files of a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "project/project_fixture.h"

namespace asset_test {

class AssetTest : public project_test::StoreTest {
  protected:
    // A project row as the project store keeps it; `root` is its root path (NULL when absent).
    void add_project(const std::string& id, const std::optional<std::string>& root) const {
        auto db = open();
        auto insert = db.prepare(
            "INSERT INTO projects (id, name, created_at, updated_at, root_path, nodes_json, edges_json, "
            "viewport_json, history_json) VALUES (?1, 'P', 1, 1, ?2, '[]', '[]', '{}', '{}')");
        if (!insert || !insert->bind(1, std::string_view(id)) || !insert->bind(2, root) || !insert->run())
            throw std::runtime_error("cannot add project " + id);
    }
    std::filesystem::path fallback_assets(const std::string& project) const {
        return folders.app_data / "assets" / project;
    }
};

// The names of the entries of a folder (empty when it does not exist).
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace asset_test
