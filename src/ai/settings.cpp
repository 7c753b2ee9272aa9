/*
 * Prints progress lines whole: text and line feed go out in one locked write, then a flush.
 */
#include "ai/settings.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace ai {

void print_to_stdout(std::string_view line) {
    static std::mutex mutex;
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

}  // namespace ai
