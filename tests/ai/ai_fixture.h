// What the provider tests share: settings that point the providers at local fakes, a manual clock, and
// the progress lines a provider prints, captured instead of going to standard output.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ai/error.h"
#include "ai/settings.h"
#include "support/manual_clock.h"

namespace ai {
// Failures show the error's message.
inline void PrintTo(const AiError& error, std::ostream* out) {
    *out << error.message();
}
}  // namespace ai

namespace ai_test {

class PrintedLines {
  public:
    ai::LinePrinter printer() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline ai::ProviderSettings settings_for(std::string ark_url, std::string siliconflow_url,
                                         const test_support::ManualClock* clock, PrintedLines* printed) {
    ai::ProviderSettings settings;
    settings.ark_base_url = std::move(ark_url);
    settings.siliconflow_base_url = std::move(siliconflow_url);
    settings.clock = clock;
    if (printed)
        settings.print_line = printed->printer();
    return settings;
}

}  // namespace ai_test
