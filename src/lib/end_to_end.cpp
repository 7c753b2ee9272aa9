/*
 * Chooses the sidecar ports at start-up from environment variables, read through a replaceable
 * lookup. `Program::Product` considers them only in an end-to-end run, while another program reads
 * them regardless. An unset variable keeps the default port, but an unusable value ends in an
 * error.
 */
#include "lib/end_to_end.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/decimal.h"

namespace app_lib {
namespace {

// The port `variable` gives, kept in `port`; unset leaves it as it is.
Status read_port(const Environment& environment, std::string_view variable, std::uint16_t& port) {
    const char* given = environment(std::string(variable).c_str());
    if (!given)
        return {};
    const auto value = core::parse_unsigned_decimal<std::uint16_t>(given);
    // Zero parses as a number, so it has to be refused separately.
    if (!value || *value == 0)
        return std::unexpected(std::string(variable) + " is not a port: \"" + given + "\"");
    port = *value;
    return {};
}

}  // namespace

const char* process_environment(const char* name) {
    return std::getenv(name);
}

bool is_end_to_end_run(const Environment& environment) {
    const char* value = environment(kEndToEndVariable.data());
    // Only the exact text `1` counts; `true` or `01` does not.
    return value && std::string_view(value) == "1";
}

Result<sidecar::Settings> start_up_sidecar_settings(Program program, const Environment& environment) {
    sidecar::Settings settings;
    if (program == Program::Product && !is_end_to_end_run(environment))
        return settings;
    TRY(read_port(environment, kDirectorPortVariable, settings.director.port));
    TRY(read_port(environment, kVoicePortVariable, settings.voice.port));
    return settings;
}

}  // namespace app_lib
