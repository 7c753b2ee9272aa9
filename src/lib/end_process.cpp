/*
 * Flushes the C output streams, then leaves through `quick_exit`.
 */
#include "lib/end_process.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace app_lib {

void end_process(int code) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // Called explicitly because `quick_exit` skips `atexit` handlers.
    __lsan_do_leak_check();
#endif
    std::quick_exit(code);
}

}  // namespace app_lib
