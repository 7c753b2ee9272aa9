// Input sizes and run lengths of the benchmarks: the full figures by default, or a quick pass on small
// inputs when TARNIS_BENCH_SMOKE is set to a non-empty value (the test suite runs that pass so the benchmarks keep
// working; its figures mean nothing).
#pragma once

#include <cstdlib>

namespace bench {

inline bool smoke() {
    static const bool on = [] {
        const char* value = std::getenv("TARNIS_BENCH_SMOKE");
        return value && *value;
    }();
    return on;
}

// `full` in a real run, `small` in the smoke pass.
template <typename T>
T pick(T full, T small) {
    return smoke() ? small : full;
}

}  // namespace bench
