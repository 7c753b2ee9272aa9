// The JSON envelope with which the Jimeng canvas tool reports each run on its standard output, and how
// it is found there among other output.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value_read.h"

namespace jimeng {

// Members with keys of their own, in ascending byte order of the key, one per key.
using ExtraMembers = std::map<std::string, json::Value>;

struct EnvelopeError {
    std::optional<std::string> code;
    std::optional<std::string> error_class;  // "class"
    std::optional<std::string> message;
    std::optional<bool> retryable;
    std::optional<std::string> required_action;
    std::optional<std::int64_t> service_code;
    std::optional<std::string> project_id;
    std::optional<std::string> operation_ref;
    ExtraMembers extra;
    bool operator==(const EnvelopeError&) const = default;
};

struct Envelope {
    std::optional<std::string> schema_version;
    bool ok = false;
    std::optional<json::Value> data;  // never a JSON null: null reads as none
    std::optional<EnvelopeError> error;
    std::optional<json::Value> credit_confirmation;
    std::optional<json::Value> partial_data;
    ExtraMembers extra;
    bool operator==(const Envelope&) const = default;
};

// The envelope in the tool's whole (decoded) standard output: the trimmed output read as one envelope,
// else the first line starting with "{" that reads as one on its own; nothing when none does.
std::optional<Envelope> parse_cli_envelope(std::string_view output);

}  // namespace jimeng
