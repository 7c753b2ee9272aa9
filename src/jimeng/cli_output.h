// One run of the Jimeng canvas tool as the runner asks for it and as it ended, and the classification
// of a finished run into the run's data or a JimengError.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value_read.h"
#include "jimeng/envelope.h"
#include "jimeng/error.h"
#include "jimeng/paths.h"

namespace jimeng {

struct JimengCliRequest {
    // The time limit of the run.
    std::uint64_t timeout_secs = 0;
    std::uint32_t timeout_nanos = 0;
    JimengPaths paths;
    // The operation's arguments, without the runner's fixed leading options.
    std::vector<std::string> args;
};

struct JimengCliOutput {
    std::optional<Envelope> envelope;
    // Both outputs decoded as UTF-8, each invalid sequence replaced by U+FFFD.
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t exit_code = 0;
};

// The envelope's data (JSON null when it has none) for a run that succeeded, else the error the run
// stands for. Exit codes 10 (credit approval), 11 (sign-in) and 20 (still running) and the error's
// code and class decide the kind.
std::expected<json::Value, JimengError> classify_cli_output(const JimengCliOutput& output);

}  // namespace jimeng
