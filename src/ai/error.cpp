/*
 * Builds the text shown for an error by putting a fixed prefix, chosen by its kind, in front of
 * the carried text.
 */
#include "ai/error.h"

#include <fmt/format.h>

namespace ai {
namespace {

std::string_view prefix_of(AiErrorKind kind) {
    switch (kind) {
        case AiErrorKind::Provider:
            return "Provider error: ";
        case AiErrorKind::Network:
            return "Network error: ";
        case AiErrorKind::Image:
            return "Image processing error: ";
        case AiErrorKind::Json:
            return "JSON error: ";
        case AiErrorKind::Io:
            return "IO error: ";
        case AiErrorKind::InvalidRequest:
            return "Invalid request: ";
        case AiErrorKind::ModelNotSupported:
            return "Model not supported: ";
        case AiErrorKind::TaskNotFound:
            return "Task not found: ";
        case AiErrorKind::TaskFailed:
            return "Task failed: ";
    }
    // Reached only if kind holds a value that is no enumerator. The switch has no default, so
    // compilers can warn when a new kind lacks a case.
    return "Provider error: ";
}

}  // namespace

std::string AiError::message() const {
    return fmt::format("{}{}", prefix_of(kind), text);
}

}  // namespace ai
