// How the program and tarnis-headless end once their application has ended in order.
#pragma once

namespace app_lib {

// Ends the process without tearing down the libraries and globals: calls may still be running on worker
// threads (those a sign-in starts when the window is closed at once), which that teardown would crash.
// Standard streams are flushed and the sanitizers' leak check still runs.
[[noreturn]] void end_process(int code);

}  // namespace app_lib
