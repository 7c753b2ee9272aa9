# Precompiled headers: the standard, fmt and nlohmann headers that nearly every unity unit includes (and
# GoogleTest in the test programs) are parsed once per build instead of once per unit. The tests' set is
# compiled once, in the test kit, and reused by every test program and fake, which share its options; a
# program whose options differed would fail the build (-Winvalid-pch with warnings as errors), not quietly
# parse the headers again.
set(TARNIS_COMMON_HEADERS
  <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex> <optional> <span>
  <string> <string_view> <thread> <vector> <fmt/format.h> <nlohmann/json.hpp>)

function(tarnis_precompile_common target)
  target_precompile_headers(${target} PRIVATE ${TARNIS_COMMON_HEADERS})
endfunction()

function(tarnis_precompile_tests holder)
  target_precompile_headers(${holder} PRIVATE ${TARNIS_COMMON_HEADERS} <gtest/gtest.h>)
endfunction()

function(tarnis_reuse_test_headers target holder)
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
