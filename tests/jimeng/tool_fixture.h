// A Jimeng root with the stand-in tool installed as its program, and the stand-in's call log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "jimeng/paths.h"
#include "jimeng/runner.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace jimeng_test {

// A parameter record read from JSON text as the dispatcher reads it; a text that does not read fails the test.
template <class T>
T params(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << value.error();
    auto record = json::from_value<T>(value ? *value : json::Value());
    EXPECT_TRUE(record) << record.error();
    return record ? *record : T{};
}

// Arguments joined with "|", so a table can hold a command line as one text.
inline std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& arg : args)
        out += (out.empty() ? "" : "|") + arg;
    return out;
}

// A run's data, or its error's JSON text.
inline std::string outcome(const std::expected<json::Value, jimeng::JimengError>& result) {
    return result ? result->dump() : jimeng::jimeng_error_to_ipc_string(result.error());
}

// Copies build/fake-dreamina to bin/dreamina-canvas with mode 0755.
inline void install_tool(const jimeng::JimengPaths& paths) {
    std::filesystem::create_directories(paths.bin_dir());
    std::filesystem::copy_file(test_support::build_dir() / "fake-dreamina", jimeng::jimeng_cli_exe_path(paths),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(jimeng::jimeng_cli_exe_path(paths), std::filesystem::perms(0755));
}

class ToolRoot {
  public:
    ToolRoot() : paths_{dir_ / "jimeng"} {}

    void install() { install_tool(paths_); }
    // The stand-in's script (see tests/fakes/dreamina/main.cpp).
    void script(const std::string& json) {
        std::filesystem::create_directories(paths_.state_dir());
        test_support::write_file(paths_.state_dir() / "script.json", json);
    }
    // Every call the stand-in logged, in order.
    std::vector<json::Value> calls() const {
        std::vector<json::Value> out;
        std::string log = std::filesystem::exists(paths_.state_dir() / "calls.jsonl")
                              ? test_support::read_file(paths_.state_dir() / "calls.jsonl")
                              : "";
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t end = log.find('\n', start);
            out.push_back(*json::parse(log.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }
    const jimeng::JimengPaths& paths() const { return paths_; }

  private:
    test_support::TempDir dir_;
    jimeng::JimengPaths paths_;
};

}  // namespace jimeng_test
