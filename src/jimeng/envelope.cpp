#include "jimeng/envelope.h"

#include <set>
#include <utility>

#include "core/json/text_reader.h"
#include "core/text.h"

namespace jimeng {
namespace {

// The readers below only decide whether a candidate is an envelope; why one is refused is never shown,
// so their messages are whatever the text reader says.

// A text, or none for null.
Result<std::optional<std::string>> optional_string(json::TextReader& reader) {
    if (TRY(reader.read_null()))
        return std::nullopt;
    return TRY(reader.read_string("a string"));
}

// Any value, none for null.
Result<std::optional<json::Value>> optional_value(json::TextReader& reader) {
    json::Value value = TRY(reader.read_value());
    if (value.is_null())
        return std::nullopt;
    return value;
}

Result<std::optional<std::int64_t>> optional_i64(json::TextReader& reader) {
    if (TRY(reader.read_null()))
        return std::nullopt;
    json::Number number = TRY(reader.read_number("i64"));
    return TRY(json::integer_from<std::int64_t>(number));
}

// Walks an object member by member in document order: known keys go to `known` (false refuses the
// candidate), a known key given twice refuses it, every other key lands in `extra`, the later value of
// a repeated one winning.
template <class Known>
Status read_members(json::TextReader& reader, ExtraMembers& extra, Known&& known) {
    TRY(reader.begin_map("an object"));
    std::set<std::string> seen;
    bool first = true;
    while (auto key = TRY(reader.next_key(first))) {
        std::string name(*key);
        TRY(reader.object_colon());
        auto handled = TRY(known(name));
        if (handled) {
            if (!seen.insert(name).second)
                return std::unexpected("duplicate field `" + name + "`");
            continue;
        }
        extra.insert_or_assign(std::move(name), TRY(reader.read_value()));
    }
    return reader.end_map();
}

Result<EnvelopeError> read_error(json::TextReader& reader) {
    EnvelopeError error;
    TRY(read_members(reader, error.extra, [&](const std::string& key) -> Result<bool> {
        if (key == "code") {
            error.code = TRY(optional_string(reader));
        } else if (key == "class") {
            error.error_class = TRY(optional_string(reader));
        } else if (key == "message") {
            error.message = TRY(optional_string(reader));
        } else if (key == "retryable") {
            if (TRY(reader.read_null())) {
                error.retryable.reset();
            } else {
                error.retryable = TRY(reader.read_bool("a boolean"));
            }
        } else if (key == "requiredAction") {
            error.required_action = TRY(optional_string(reader));
        } else if (key == "serviceCode") {
            error.service_code = TRY(optional_i64(reader));
        } else if (key == "projectId") {
            error.project_id = TRY(optional_string(reader));
        } else if (key == "operationRef") {
            error.operation_ref = TRY(optional_string(reader));
        } else {
            return false;
        }
        return true;
    }));
    return error;
}

Result<Envelope> read_envelope(std::string_view candidate) {
    json::TextReader reader(candidate);
    Envelope envelope;
    TRY(read_members(reader, envelope.extra, [&](const std::string& key) -> Result<bool> {
        if (key == "schemaVersion") {
            envelope.schema_version = TRY(optional_string(reader));
        } else if (key == "ok") {
            // Unlike every other field, "ok" has no "none": null refuses the candidate.
            envelope.ok = TRY(reader.read_bool("a boolean"));
        } else if (key == "data") {
            envelope.data = TRY(optional_value(reader));
        } else if (key == "error") {
            if (TRY(reader.read_null())) {
                envelope.error.reset();
            } else {
                envelope.error = TRY(read_error(reader));
            }
        } else if (key == "creditConfirmation") {
            envelope.credit_confirmation = TRY(optional_value(reader));
        } else if (key == "partialData") {
            envelope.partial_data = TRY(optional_value(reader));
        } else {
            return false;
        }
        return true;
    }));
    TRY(reader.end());
    return envelope;
}

}  // namespace

std::optional<Envelope> parse_cli_envelope(std::string_view output) {
    std::string_view trimmed = text::trim(output);
    if (trimmed.empty())
        return std::nullopt;
    if (auto whole = read_envelope(trimmed))
        return std::move(*whole);
    // Tools print progress and warnings around the envelope: look for it on a line of its own.
    while (!trimmed.empty()) {
        std::size_t end = trimmed.find('\n');
        std::string_view line = text::trim(trimmed.substr(0, end));
        trimmed = end == std::string_view::npos ? std::string_view() : trimmed.substr(end + 1);
        if (line.empty() || line.front() != '{')
            continue;
        if (auto envelope = read_envelope(line))
            return std::move(*envelope);
    }
    return std::nullopt;
}

}  // namespace jimeng
