// What a user is told when the program cannot start: plain Chinese, the cause where it is one a user can
// mend (a full disk, a folder that cannot be written), and the system's reason below it.
#pragma once

#include <string>
#include <string_view>

namespace app_lib {

struct StartFailureText {
    std::string title;     // the message window's title
    std::string headline;  // what happened and what to do
    std::string detail;    // the system's reason, as standard error has it
};

StartFailureText start_failure_text(std::string_view reason);

}  // namespace app_lib
