// Runs build/tarnis-headless as its own process with fresh home and XDG folders, feeds it JSON invoke
// lines and hands back its standard output lines parsed as JSON, with standard error as text.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

struct HeadlessResult {
    int exit_code = 0;
    bool timed_out = false;
    std::vector<nlohmann::json> lines;  // every standard output line, in order
    std::string stderr_text;

    // The reply lines ({"cmd": ...}) and the event lines ({"event": ...}), each in order.
    std::vector<nlohmann::json> replies() const;
    std::vector<nlohmann::json> events() const;
};

// One invoke line: {"cmd": cmd, "args": args}.
nlohmann::json invoke(std::string cmd, nlohmann::json args = nlohmann::json::object());

class HeadlessRunner {
  public:
    // Creates the folders; they stay the same for every run of this runner, so state carries over.
    HeadlessRunner();

    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_home() const { return root_ / "data"; }
    std::filesystem::path config_home() const { return root_ / "config"; }
    std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
    // The application data folder the program uses under data_home().
    std::filesystem::path app_data_dir() const { return data_home() / "com.tarnis.copilot"; }

    // Sets (or with nothing, removes) a variable for every later run.
    void set_env(std::string name, std::optional<std::string> value);
    // Every later run starts in `folder` rather than in home().
    void set_working_dir(std::filesystem::path folder) { working_dir_ = std::move(folder); }
    // Every later run starts this copy of tarnis-headless (one put in another folder) rather than program().
    void set_program(std::filesystem::path copy) { program_ = std::move(copy); }

    // Every later run is an ordinary user's, whom file permissions bind: run as root (as on CI), the
    // program runs as nobody (uid and gid 65534, through setpriv) and the runner's folders become theirs.
    // Run as anyone else, nothing changes.
    void run_as_ordinary_user();

    HeadlessResult run(const std::vector<nlohmann::json>& invokes, std::vector<std::string> args = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Feeds the text as it is, for input that is not a list of invokes.
    HeadlessResult run_text(std::string stdin_text, std::vector<std::string> args = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    static std::filesystem::path program();

  private:
    TempDir root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_;
    bool as_nobody_ = false;
    std::optional<std::filesystem::path> working_dir_;
    std::optional<std::filesystem::path> program_;
};

}  // namespace test_support
