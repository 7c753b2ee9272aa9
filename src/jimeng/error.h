// The error of every Jimeng operation, and the JSON text with which a failing Jimeng command rejects
// the front end's call. The kind tells the front end what to do next; the message is shown as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value_read.h"

namespace jimeng {

// The tool waits for an explicit approval of credits.
struct PendingApproval {
    std::string message;
    std::optional<std::int64_t> minimum_credit_ceiling;
    std::vector<std::string> node_ids;
    std::vector<std::string> submit_ids;
    std::optional<json::Value> credit_confirmation;
    bool operator==(const PendingApproval&) const = default;
};

// The operation is still running or its outcome is not known yet; nothing is lost.
struct Recoverable {
    std::string message;
    std::optional<std::string> submit_id;
    std::optional<std::string> error_code;
    bool operator==(const Recoverable&) const = default;
};

struct NeedsLogin {
    std::string message;
    bool operator==(const NeedsLogin&) const = default;
};

struct NotMember {
    std::string message;
    bool operator==(const NotMember&) const = default;
};

struct NetworkError {
    std::string message;
    bool operator==(const NetworkError&) const = default;
};

struct CliMissing {
    std::string message;
    bool operator==(const CliMissing&) const = default;
};

// Everything else. `code` is the tool's exit code for a classified run; failures of our own use -1
// (local files, folders, stores), -2 (a run past its time limit), -3 (a rejected download), -4 (a
// failed self-check of a new tool), -5 (a refused parameter), or a reply's HTTP status.
struct OtherError {
    std::int32_t code = 0;
    std::string message;
    std::optional<std::string> error_code;
    std::optional<std::string> error_class;
    bool operator==(const OtherError&) const = default;
};

struct JimengError {
    std::variant<PendingApproval, Recoverable, NeedsLogin, NotMember, NetworkError, CliMissing, OtherError> detail;

    // "pendingApproval", "recoverable", "needsLogin", "notMember", "network", "cliMissing" or "other".
    std::string_view kind() const;
    const std::string& message() const;
    bool operator==(const JimengError&) const = default;
};

// Kind "other" with neither error code nor class.
JimengError jimeng_other_error(std::int32_t code, std::string message);

// One compact JSON object: "kind" first, then the kind's members; absent members are left out.
std::string jimeng_error_to_ipc_string(const JimengError& error);
std::string jimeng_error_into_string(JimengError&& error);

// A wait that ran out of time: an "other" error of class "timeout" becomes a recoverable one naming the
// submission to follow up; every other error is returned unchanged.
JimengError map_wait_timeout_error(JimengError error, std::string_view submit_id);

}  // namespace jimeng
