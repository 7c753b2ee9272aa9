// Running a child program to completion: an argument vector (never a shell command line), an environment
// built from ours with overrides, standard input fed from a text, standard output and error captured. The
// child leads a new process group, so a timeout ends it together with everything it started.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform {

struct ProcessSpec {
    // A path, or a bare name looked up in PATH.
    std::filesystem::path program;
    // The arguments after the program name, passed as they are.
    std::vector<std::string> args;
    // Applied in order over our own environment (or over an empty one): a value sets, nothing removes.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool inherit_env = true;
    std::optional<std::filesystem::path> working_dir;
    // Written to the child's standard input, which is then closed.
    std::string stdin_text;
    // When it runs out, the whole process group is killed and the result says timed_out.
    std::optional<std::chrono::milliseconds> timeout;
    // Bytes kept of each output stream; the rest is read and dropped.
    std::size_t max_capture_bytes = 64u << 20;
};

struct ProcessResult {
    // The exit status, or 128 + the signal number for a program ended by a signal.
    int exit_code = 0;
    std::optional<int> signal;
    bool timed_out = false;
    std::string stdout_text;
    std::string stderr_text;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

// Fails only when the program cannot be started; any exit of a started program is a result.
Result<ProcessResult> run_process(const ProcessSpec& spec);

}  // namespace platform
