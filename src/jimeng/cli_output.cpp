/*
 * Turns one finished run of the tool into its data or a typed error. classify_cli_output picks the
 * message once, then tests exit code, error class and error code in a fixed order, and the first
 * match decides the kind. The helpers dig the details of that kind out of the envelope and treat a
 * missing envelope, error object or member as simply absent.
 */
#include "jimeng/cli_output.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/value_read.h"
#include "core/json/write.h"
#include "core/text.h"
#include "core/text_unicode.h"

namespace jimeng {
namespace {

constexpr std::size_t kMessageChars = 400;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool equals(const std::optional<std::string>& value, std::string_view expected) {
    return value && *value == expected;
}

// The member `key` of `value` when `value` is an object holding it.
const json::Value* optional_member(const std::optional<json::Value>& value, const char* key) {
    return value ? json::member(*value, key) : nullptr;
}

// The error's own message (even when empty), else the trimmed standard error, else the trimmed standard
// output, each cut to 400 characters, else the exit code.
std::string run_message(const JimengCliOutput& output, const EnvelopeError* error) {
    if (error && error->message)
        return *error->message;
    // Standard error comes first; a stream holding nothing but whitespace is passed over, so the
    // exit code is used when both are blank.
    for (const std::string* stream : {&output.stderr_text, &output.stdout_text}) {
        std::string_view trimmed = text::trim(*stream);
        if (!trimmed.empty())
            return std::string(text::first_characters(trimmed, kMessageChars));
    }
    return fmt::format("即梦 CLI 退出码 {}", output.exit_code);
}

// Gathers what an approval needs from three places: the confirmation, the items of the partial
// data and the error's operation. A run that ended with exit code 10 but no envelope yields the
// message alone, with empty lists.
PendingApproval pending_approval(const JimengCliOutput& output, const EnvelopeError* error, std::string message) {
    PendingApproval pending{.message = std::move(message)};
    if (!output.envelope)
        return pending;
    const Envelope& envelope = *output.envelope;
    if (const auto* ceiling = optional_member(envelope.credit_confirmation, "minimumCreditCeiling")) {
        // A ceiling that does not read as a 64-bit integer leaves the field unset instead of
        // failing.
        if (auto value = json::as_i64(*ceiling))
            pending.minimum_credit_ceiling = *value;
    }
    // The confirmation's own list keeps its repeats; the items and the operation only add new names.
    if (const auto* node_ids = optional_member(envelope.credit_confirmation, "nodeIds");
        node_ids && node_ids->is_array()) {
        for (const auto& id : *node_ids) {
            if (id.is_string())
                pending.node_ids.push_back(id.get<std::string>());
        }
    }
    if (const auto* items = optional_member(envelope.partial_data, "items"); items && items->is_array()) {
        for (const auto& item : *items) {
            const auto* node_id = json::member(item, "nodeId");
            // With nodeIds [a, a] and items for a and b, the list ends as [a, a, b].
            if (node_id && node_id->is_string() && !contains(pending.node_ids, node_id->get<std::string>()))
                pending.node_ids.push_back(node_id->get<std::string>());
            const auto* submit_id = json::member(item, "submitId");
            if (submit_id && submit_id->is_string() && !contains(pending.submit_ids, submit_id->get<std::string>()))
                pending.submit_ids.push_back(submit_id->get<std::string>());
        }
    }
    if (error && error->operation_ref && !contains(pending.submit_ids, *error->operation_ref))
        pending.submit_ids.push_back(*error->operation_ref);
    pending.credit_confirmation = envelope.credit_confirmation;
    return pending;
}

// The submission to follow up for a run that is still going: the error's operation, else the first
// item of the partial data.
std::optional<std::string> unfinished_submit_id(const JimengCliOutput& output, const EnvelopeError* error) {
    if (!output.envelope)
        return std::nullopt;
    if (error && error->operation_ref)
        return error->operation_ref;
    const auto* items = optional_member(output.envelope->partial_data, "items");
    if (!items || !items->is_array() || items->empty())
        return std::nullopt;
    // Only the first item is looked at; when it has no text submitId, later items are not tried.
    const auto* submit_id = json::member(items->front(), "submitId");
    if (submit_id && submit_id->is_string())
        return submit_id->get<std::string>();
    return std::nullopt;
}

// Code, class and the error's other members as one text, where a membership refusal may hide.
std::string membership_probe(const EnvelopeError* error) {
    // The spaces keep the end of one part and the start of the next from running together into a
    // false match. Without an error the probe is just two spaces.
    std::string probe = error && error->code ? *error->code : "";
    probe += ' ';
    probe += error && error->error_class ? *error->error_class : "";
    probe += ' ';
    if (error) {
        json::Value others(json::Value::value_t::object);
        // extra holds just the keys the envelope reader does not know, so text in message or
        // requiredAction is not searched.
        for (const auto& [key, value] : error->extra)
            others[key] = value;
        probe += json::to_compact(others);
    }
    return probe;
}

}  // namespace

std::expected<json::Value, JimengError> classify_cli_output(const JimengCliOutput& output) {
    const EnvelopeError* error = output.envelope && output.envelope->error ? &*output.envelope->error : nullptr;
    std::optional<std::string> code = error ? error->code : std::nullopt;
    std::optional<std::string> error_class = error ? error->error_class : std::nullopt;
    std::string message = run_message(output, error);
    auto fail = [](auto kind) { return std::unexpected(JimengError{std::move(kind)}); };

    // Tested before anything else, so a run asking for approval is reported as such even when its
    // envelope says ok.
    if (output.exit_code == 10 || equals(error_class, "confirmation_required"))
        return fail(pending_approval(output, error, std::move(message)));
    // Comes ahead of the sign-in tests: an expired device code that ends with exit code 11 stays
    // kind other, with its own error code and a fixed message, rather than becoming needsLogin.
    if (equals(code, "cli.login_expired")) {
        return fail(OtherError{.code = output.exit_code,
                               .message = "设备码已过期，请重新发起连接",
                               .error_code = "cli.login_expired",
                               .error_class = "login_expired"});
    }
    if (output.exit_code == 20 || equals(error_class, "operation_incomplete")) {
        return fail(Recoverable{
            .message = std::move(message), .submit_id = unfinished_submit_id(output, error), .error_code = code});
    }
    // Exit code 0 alone is not success: without an envelope whose ok is true, control falls
    // through to the tests below and, if none matches, ends as kind other with code 0.
    if (output.exit_code == 0) {
        if (output.envelope && output.envelope->ok)
            return output.envelope->data.value_or(json::Value());
    } else if (output.exit_code == 11) {
        return fail(NeedsLogin{std::move(message)});
    }
    // Catches sign-in failures reported under some other exit code, 0 or 1 for instance.
    if (equals(error_class, "auth_required") || (error && equals(error->required_action, "login")))
        return fail(NeedsLogin{std::move(message)});
    if (membership_probe(error).find("vip_membership_required") != std::string::npos)
        return fail(NotMember{std::move(message)});
    if (equals(code, "cli.transport_failed") || equals(code, "cli.download_transport_failed") ||
        equals(error_class, "network_failure")) {
        return fail(NetworkError{std::move(message)});
    }
    return fail(OtherError{
        .code = output.exit_code, .message = std::move(message), .error_code = code, .error_class = error_class});
}

}  // namespace jimeng
