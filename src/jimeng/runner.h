// Running the Jimeng canvas tool once for one operation: the installed check, the folders, the fixed
// command line and environment, the time limit, and the classification of what the tool printed.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/json/value_read.h"
#include "jimeng/cli_output.h"
#include "jimeng/error.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

// What tests change about the bridge; production keeps the defaults.
struct JimengSettings {
    const core::Clock* clock = &core::system_clock();
    // A cap on every run's real time limit (requests and messages keep the requested seconds).
    std::optional<std::chrono::milliseconds> run_limit_cap;
    // Set when the application exits: tool processes still running are killed.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};

// The settings registered on the application, or the defaults.
std::shared_ptr<JimengSettings> jimeng_settings(const fw::AppHandle& app);

// The envelope's data (JSON null when it has none) or the run's error.
std::expected<json::Value, JimengError> run_jimeng_cli(const JimengCliRequest& request, const JimengSettings& settings);

}  // namespace jimeng
