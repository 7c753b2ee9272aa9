// What a user is told when the program cannot start: plain Chinese, the cause where it is one a user can
// mend (a full disk, a folder that cannot be written), the reason in plain words, and the system's own
// text below it for support.
#pragma once

#include <string>
#include <string_view>

namespace app_lib {

struct StartFailureText {
    std::string title;     // the message window's title
    std::string headline;  // what happened and what to do
    std::string detail;    // "原因：" and the reason in plain Chinese, then "详情：" and the system's text
};

StartFailureText start_failure_text(std::string_view reason);

}  // namespace app_lib
