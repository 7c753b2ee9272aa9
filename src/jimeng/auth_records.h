// The replies of the Jimeng sign-in commands. Each is written as one compact JSON object, keys in the
// order below; an absent optional member is left out, never written as null.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.h"

namespace jimeng {

struct JimengAuthStatus {
    bool installed = false;
    bool logged_in = false;
    std::optional<std::string> expires_at;
    std::optional<json::Value> account;  // as the tool gave it, null included
};

struct JimengAuthStart {
    std::string device_code;
    std::string verification_url;
    std::optional<std::string> user_code;
    std::optional<std::string> expires_at;
};

struct JimengAuthWaitResult {
    bool logged_in = false;
    std::optional<std::string> expires_at;
    std::optional<json::Value> account;
};

// clang-format off
constexpr auto json_record(json::For<JimengAuthStatus>) {
    using R = JimengAuthStatus;
    return json::record<R>("JimengAuthStatus",
        json::field("installed", &R::installed),
        json::field("loggedIn", &R::logged_in),
        json::field("expiresAt", &R::expires_at).omit_when_absent(),
        json::field("account", &R::account).omit_when_absent());
}

constexpr auto json_record(json::For<JimengAuthStart>) {
    using R = JimengAuthStart;
    return json::record<R>("JimengAuthStart",
        json::field("deviceCode", &R::device_code),
        json::field("verificationUrl", &R::verification_url),
        json::field("userCode", &R::user_code).omit_when_absent(),
        json::field("expiresAt", &R::expires_at).omit_when_absent());
}

constexpr auto json_record(json::For<JimengAuthWaitResult>) {
    using R = JimengAuthWaitResult;
    return json::record<R>("JimengAuthWaitResult",
        json::field("loggedIn", &R::logged_in),
        json::field("expiresAt", &R::expires_at).omit_when_absent(),
        json::field("account", &R::account).omit_when_absent());
}
// clang-format on

inline std::string serialize_jimeng_auth_status(const JimengAuthStatus& status) {
    return json::to_compact(status);
}
inline std::string serialize_jimeng_auth_start(const JimengAuthStart& start) {
    return json::to_compact(start);
}
inline std::string serialize_jimeng_auth_wait_result(const JimengAuthWaitResult& result) {
    return json::to_compact(result);
}

// The command replies write the records through these.
inline std::string to_json_text(const JimengAuthStatus& status) {
    return serialize_jimeng_auth_status(status);
}
inline std::string to_json_text(const JimengAuthStart& start) {
    return serialize_jimeng_auth_start(start);
}
inline std::string to_json_text(const JimengAuthWaitResult& result) {
    return serialize_jimeng_auth_wait_result(result);
}

}  // namespace jimeng
