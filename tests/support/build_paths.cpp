/*
 * Turns the folder macros that the build defines into paths the tests can call for.
 */
#include "support/build_paths.h"

namespace test_support {

std::filesystem::path build_dir() {
    return TARNIS_BUILD_DIR;
}
std::filesystem::path source_dir() {
    return TARNIS_SOURCE_DIR;
}
std::filesystem::path testdata_dir() {
    return TARNIS_TESTDATA_DIR;
}

}  // namespace test_support
