// Where the build, the source tree and the shared peer test suites lie, for tests that run our programs or
// read fixtures. The folders are compiled into one file of the test kit only, so every other test source
// compiles the same in any checkout.
#pragma once

#include <filesystem>

namespace test_support {

std::filesystem::path build_dir();
std::filesystem::path source_dir();
std::filesystem::path testdata_dir();

}  // namespace test_support
