// Milliseconds for the timings that the image commands write into their log lines.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/clock.h"

namespace commands::image {

inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

inline std::int64_t elapsed_ms(const core::Clock& clock, std::chrono::steady_clock::time_point since) {
    return elapsed_ms(since, clock.steady_now());
}

}  // namespace commands::image
