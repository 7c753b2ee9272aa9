// Shared pieces of the project store's tests: a store in a temporary folder, records, raw SQL.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/project_state/database.h"
#include "commands/project_state/record.h"
#include "commands/project_state/rows.h"
#include "commands/project_state/store.h"
#include "support/temp_dir.h"

namespace project_test {

using commands::project_state::ProjectRecord;
using commands::project_state::StoreFolders;

// A store whose application data folder (not yet created) and executable folder live in a temp dir.
class StoreTest : public ::testing::Test {
  protected:
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", temp.path() / "bin"};

    std::filesystem::path images() const { return folders.app_data / "images"; }
    std::filesystem::path database() const { return folders.app_data / "projects.db"; }

    // A connection through the store's own opener, for setting up and checking rows.
    sqlite::Connection open() const {
        auto db = commands::project_state::open_projects_db(folders);
        if (!db)
            throw std::runtime_error(db.error());
        return std::move(*db);
    }
    void exec(const char* sql) const {
        auto done = open().exec(sql);
        if (!done)
            throw std::runtime_error(done.error());
    }
    // Column 0 of every row of a query, as text.
    std::multiset<std::string> texts(const std::string& sql) const {
        auto db = open();
        auto query = db.prepare(sql);
        if (!query)
            throw std::runtime_error(query.error());
        std::multiset<std::string> out;
        while (query->step().value_or(false))
            out.insert(query->column_text(0).value_or("<not text>"));
        return out;
    }
    // The row as stored, read with the store's own column list (never from a project file).
    ProjectRecord stored(const std::string& id) const {
        auto db = open();
        auto query =
            db.prepare(fmt::format("SELECT {} FROM projects WHERE id = ?1", commands::project_state::kProjectColumns));
        if (!query || !query->bind(1, std::string_view(id)) || !query->step().value_or(false))
            throw std::runtime_error("no stored record " + id);
        return commands::project_state::read_project_row(*query).value();
    }
    // A file in the shared image folder; returns its full path as references name it.
    std::string image(const std::string& name) const {
        test_support::write_file(images() / name, "png");
        return (images() / name).string();
    }
};

inline ProjectRecord make_record(std::string id, std::string name = "Project") {
    ProjectRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    record.created_at = 1000;
    record.updated_at = 2000;
    record.node_count = 0;
    record.nodes_json = "[]";
    record.edges_json = "[]";
    record.viewport_json = R"({"x":0,"y":0,"zoom":1})";
    record.history_json = "{}";
    return record;
}

// A node list whose nodes show the given image texts.
inline std::string nodes_showing(std::initializer_list<std::string> urls) {
    std::string out = "[";
    for (const auto& url : urls) {
        if (out.size() > 1)
            out += ',';
        out += R"({"id":"n","data":{"imageUrl":)" + nlohmann::json(url).dump() + "}}";
    }
    return out + "]";
}

}  // namespace project_test
