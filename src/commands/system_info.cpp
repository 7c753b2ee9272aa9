/*
 * Gathers the name, version and build of the operating system and writes them as JSON. The main
 * path reads the os-release text and the kernel release from uname, hands them to the parsers
 * here, and puts a fixed word wherever a source is missing, empty or not valid UTF-8. The parsers
 * work on text alone and touch no file. Those for Windows output are not called on this path,
 * while the splitting of a version into its build also serves the kernel release.
 */
#include "commands/system_info.h"

#include <sys/utsname.h>

#include <sstream>

#include "core/json/write.h"
#include "core/read_file.h"
#include "core/text.h"

namespace commands::system_info {
namespace {

// A file that cannot be read gives the same empty text as an empty one, so the caller needs one
// test for both.
std::string read_whole(const char* path) {
    return read_file_bytes(path).value_or(std::string());
}

std::string unquote(std::string_view value) {
    // Quotes go only as a matching pair. The length test keeps a lone quote, which is front and
    // back at once, from being cut.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the next character kept, so \$ gives $. One at the very end
        // has nothing to escape and stays.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::string to_json_text(const RuntimeSystemInfo& info) {
    // Keys in this order: osName, osVersion, osBuild.
    std::string out = "{\"osName\":";
    json::write_string(out, info.os_name);
    out += ",\"osVersion\":";
    json::write_string(out, info.os_version);
    out += ",\"osBuild\":";
    json::write_string(out, info.os_build);
    out += '}';
    return out;
}

std::string parse_os_release_name(std::string_view os_release) {
    std::string name, pretty;
    std::istringstream lines{std::string(os_release)};
    std::string line;
    while (std::getline(lines, line)) {
        // When a key is repeated, its last line wins.
        if (line.starts_with("PRETTY_NAME="))
            pretty = unquote(text::trim(line.substr(12)));
        if (line.starts_with("NAME="))
            name = unquote(text::trim(line.substr(5)));
    }
    return pretty.empty() ? name : pretty;
}

std::string version_from_ver_output(std::string_view ver_output) {
    size_t open = ver_output.find('[');
    if (open == std::string_view::npos)
        return "unknown";
    size_t close = ver_output.find(']', open + 1);
    if (close == std::string_view::npos)
        return "unknown";
    // "[Version 10.0.19045.3803]" gives "10.0.19045.3803"; the word before the number may be
    // missing.
    std::string_view inner = text::trim(ver_output.substr(open + 1, close - open - 1));
    if (inner.starts_with("Version"))
        inner = text::trim(inner.substr(7));
    return std::string(inner);
}

std::string build_from_version(std::string_view version) {
    size_t first = version.find('.');
    if (first == std::string_view::npos)
        return "unknown";
    size_t second = version.find('.', first + 1);
    if (second == std::string_view::npos)
        return "unknown";
    // "10.0.19045.3803" gives "19045". Without a third dot the whole rest is taken, so
    // "6.8.0-45-generic" gives "0-45-generic".
    size_t third = version.find('.', second + 1);
    return std::string(version.substr(second + 1, third == std::string_view::npos ? third : third - second - 1));
}

std::string product_name_from_reg_output(std::string_view reg_output) {
    size_t start = 0;
    while (start <= reg_output.size()) {
        size_t end = reg_output.find('\n', start);
        std::string_view line = reg_output.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The first line holding ProductName settles the answer, even when it has no REG_SZ or no
        // value; later lines are not read.
        if (line.find("ProductName") != std::string_view::npos) {
            size_t type = line.find("REG_SZ");
            if (type == std::string_view::npos)
                return "Windows";
            std::string_view value = text::trim(line.substr(type + 6));
            return value.empty() ? "Windows" : std::string(value);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return "Windows";
}

RuntimeSystemInfo get_runtime_system_info() {
    RuntimeSystemInfo info;
    std::string release = read_whole("/etc/os-release");
    if (release.empty())
        release = read_whole("/usr/lib/os-release");
    // The name ends up in JSON, which must be UTF-8, so a text that is not is treated as having no
    // name.
    info.os_name = text::is_valid_utf8(release) ? parse_os_release_name(release) : "";
    if (info.os_name.empty())
        info.os_name = "Linux";
    utsname uts{};
    std::string kernel = uname(&uts) == 0 ? std::string(text::trim(uts.release)) : "";
    info.os_version = kernel.empty() || !text::is_valid_utf8(kernel) ? "unknown" : kernel;
    info.os_build = info.os_version == "unknown" ? "unknown" : build_from_version(info.os_version);
    return info;
}

}  // namespace commands::system_info
