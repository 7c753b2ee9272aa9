// Captures the log events of the test's process while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace test_support {

struct CapturedEvent {
    logging::Level level;
    std::string target;
    std::string message;
};

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::vector<CapturedEvent> events() const;
    // Messages of the events at `level` (any target).
    std::vector<std::string> messages(logging::Level level) const;
    bool contains(std::string_view message) const;
    int count(std::string_view message) const;

  private:
    int id_;
    mutable std::mutex mutex_;
    std::vector<CapturedEvent> events_;
};

}  // namespace test_support
