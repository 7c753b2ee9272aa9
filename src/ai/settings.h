// Where the providers reach their vendors and how long they wait. The product uses the defaults;
// tarnis-headless and tests point the vendors at local fakes and drive the clock themselves.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace ai {

inline constexpr std::string_view kArkBaseUrl = "https://ark.cn-beijing.volces.com/api/v3";
inline constexpr std::string_view kSiliconFlowBaseUrl = "https://api.siliconflow.cn";

// Writes one progress line (a line feed is added) where the provider reports plain progress.
using LinePrinter = std::function<void(std::string_view line)>;

// Progress lines on the process's standard output, each written whole.
void print_to_stdout(std::string_view line);

struct ProviderSettings {
    // The whole Ark API base address, ending in "/api/v3" for the vendor.
    std::string ark_base_url = std::string(kArkBaseUrl);
    std::string siliconflow_base_url = std::string(kSiliconFlowBaseUrl);
    // Pause before each poll of an Ark generation.
    std::chrono::milliseconds ark_poll_interval = std::chrono::seconds(3);
    // An Ark generation still pending this long after its submission stops polling and fails.
    std::chrono::milliseconds ark_generation_limit = std::chrono::hours(1);
    // Times the poll waits; the system clock when null.
    const core::Clock* clock = nullptr;
    LinePrinter print_line = print_to_stdout;
};

}  // namespace ai
