/*
 * Serializes a JimengError to the JSON text that rejects a command, and rewrites a timed-out wait
 * into a recoverable error. The variant's active alternative steers the output: it gives the kind
 * name, the message and the set of members written. ObjectWriter builds the text piece by piece in
 * one string, so member order is the order of the calls, which return the writer for chaining.
 */
#include "jimeng/error.h"

#include <utility>

#include "core/json/write.h"

namespace jimeng {
namespace {

// Writes one object member by member, keys in the order they are added.
class ObjectWriter {
  public:
    ObjectWriter() { json::begin_object(out_, layout_); }

    ObjectWriter& text(std::string_view key, std::string_view value) {
        add_key(key);
        json::write_string(out_, value);
        return *this;
    }
    // An absent value adds no key at all, not a null.
    ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
        return value ? text(key, *value) : *this;
    }
    ObjectWriter& integer(std::string_view key, std::int64_t value) {
        add_key(key);
        out_ += std::to_string(value);
        return *this;
    }
    ObjectWriter& texts(std::string_view key, const std::vector<std::string>& values) {
        add_key(key);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out_ += ',';
            json::write_string(out_, values[i]);
        }
        out_ += ']';
        return *this;
    }
    ObjectWriter& value(std::string_view key, const json::Value& value) {
        add_key(key);
        json::write_value(out_, value, layout_);
        return *this;
    }
    // Moves the text out, so the writer is spent after this call.
    std::string finish() {
        json::end_object(out_, layout_, first_);
        return std::move(out_);
    }

  private:
    void add_key(std::string_view key) {
        // write_key must see first_ before it is cleared, since the flag marks the member that has
        // none before it.
        json::write_key(out_, layout_, first_, key);
        first_ = false;
    }

    std::string out_;
    json::Layout layout_;
    bool first_ = true;
};

// There is one overload for each alternative and no catch-all, so adding a kind to the variant
// without naming it here fails to compile.
struct KindName {
    std::string_view operator()(const PendingApproval&) const { return "pendingApproval"; }
    std::string_view operator()(const Recoverable&) const { return "recoverable"; }
    std::string_view operator()(const NeedsLogin&) const { return "needsLogin"; }
    std::string_view operator()(const NotMember&) const { return "notMember"; }
    std::string_view operator()(const NetworkError&) const { return "network"; }
    std::string_view operator()(const CliMissing&) const { return "cliMissing"; }
    std::string_view operator()(const OtherError&) const { return "other"; }
};

}  // namespace

std::string_view JimengError::kind() const {
    return std::visit(KindName{}, detail);
}

const std::string& JimengError::message() const {
    // Relies on each alternative having a message member. The reference points into the error and
    // lives no longer than it does.
    return std::visit([](const auto& kind) -> const std::string& { return kind.message; }, detail);
}

JimengError jimeng_other_error(std::int32_t code, std::string message) {
    return {OtherError{.code = code, .message = std::move(message)}};
}

// An other error with code -5 and message "x" gives {"kind":"other","code":-5,"message":"x"}.
std::string jimeng_error_to_ipc_string(const JimengError& error) {
    ObjectWriter out;
    out.text("kind", error.kind());
    if (const auto* pending = std::get_if<PendingApproval>(&error.detail)) {
        out.text("message", pending->message);
        if (pending->minimum_credit_ceiling)
            out.integer("minimumCreditCeiling", *pending->minimum_credit_ceiling);
        // Both lists are written even when empty, as [].
        out.texts("nodeIds", pending->node_ids).texts("submitIds", pending->submit_ids);
        if (pending->credit_confirmation)
            out.value("creditConfirmation", *pending->credit_confirmation);
    } else if (const auto* recoverable = std::get_if<Recoverable>(&error.detail)) {
        out.text("message", recoverable->message)
            .optional_text("submitId", recoverable->submit_id)
            .optional_text("errorCode", recoverable->error_code);
    } else if (const auto* other = std::get_if<OtherError>(&error.detail)) {
        out.integer("code", other->code)
            .text("message", other->message)
            .optional_text("errorCode", other->error_code)
            .optional_text("class", other->error_class);
    } else {
        // Sign-in, membership, network and missing-tool errors carry nothing but a message.
        out.text("message", error.message());
    }
    return out.finish();
}

std::string jimeng_error_into_string(JimengError&& error) {
    JimengError owned = std::move(error);
    return jimeng_error_to_ipc_string(owned);
}

JimengError map_wait_timeout_error(JimengError error, std::string_view submit_id) {
    const auto* other = std::get_if<OtherError>(&error.detail);
    // error_class is optional, and an absent one compares unequal to "timeout", so such an error
    // is returned as it came.
    if (!other || other->error_class != "timeout")
        return error;
    return {Recoverable{
        .message = "等待超时：操作仍在进行（未丢失），可继续用同一 submitId 只读续查",
        .submit_id = std::string(submit_id),
        .error_code = "wait_timeout",
    }};
}

}  // namespace jimeng
