#include "platform/machine_id.h"

#include <fstream>

#include "core/text.h"

namespace platform {
namespace {

const std::string kNotFound = "MachineGuid not found";

// The first line of a machine-id file; empty when the file cannot be read.
std::string read_first_line(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        return {};
    return line;
}

}  // namespace

Result<std::string> read_machine_guid(const MachineIdSettings& settings) {
    for (const auto& path : settings.files) {
        const std::string line = read_first_line(path);
        // Made in place from the trimmed text: moving a string whose length was just tested trips GCC 12's
        // bounds check on the short-string buffer (a false warning in the release build).
        std::string_view id = text::trim(line);
        if (id.size() >= kMinMachineIdLength)
            return Result<std::string>(std::in_place, id);
    }
    return std::unexpected(kNotFound);
}

Result<std::string> parse_reg_machine_guid(std::string_view reg_stdout) {
    std::string output = text::utf8_lossy(reg_stdout);
    std::string_view rest = output;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        size_t marker = line.find("REG_SZ");
        if (marker == std::string_view::npos)
            continue;
        std::string_view value = text::trim(line.substr(marker + 6));
        if (value.size() >= kMinMachineIdLength)
            return std::string(value);
    }
    return std::unexpected(kNotFound);
}

}  // namespace platform
