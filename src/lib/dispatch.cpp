#include "lib/dispatch.h"

namespace app_lib {

bool dispatch_command(fw::Request request) {
    (void)request;
    return false;
}

}  // namespace app_lib
