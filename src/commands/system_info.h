// Which operating system the program runs on, for the diagnostic reports of the front end.
#pragma once

#include <string>
#include <string_view>

namespace commands::system_info {

struct RuntimeSystemInfo {
    std::string os_name;
    std::string os_version;
    std::string os_build;
};

std::string to_json_text(const RuntimeSystemInfo& info);

// On Linux: the name from os-release (PRETTY_NAME, else NAME) and the kernel release from uname.
RuntimeSystemInfo get_runtime_system_info();

// The value of PRETTY_NAME (else NAME) in an os-release text, unquoted; empty when absent.
std::string parse_os_release_name(std::string_view os_release);

// The readers of the Windows programs' outputs: the bracketed version of `ver`, the third piece of a
// version, and the ProductName value of a `reg query` output.
std::string version_from_ver_output(std::string_view ver_output);
std::string build_from_version(std::string_view version);
std::string product_name_from_reg_output(std::string_view reg_output);

}  // namespace commands::system_info
