// Records as JSON: one description per record type, from which both readers and the writers are
// derived, so the list of keys cannot drift between them.
//
//   struct Capabilities { bool push = false; std::string events_url; std::optional<std::string> note; };
//   constexpr auto json_record(json::For<Capabilities>) {   // next to the record, found by lookup
//       return json::record<Capabilities>("Capabilities",
//           json::field_or_default("push", &Capabilities::push),
//           json::field("events_url", &Capabilities::events_url),   // required
//           json::field("note", &Capabilities::note));              // optional: missing or null
//   }
//   Result<Capabilities> a = json::from_value<Capabilities>(args["caps"]);  // command form
//   Result<Capabilities> b = json::from_text<Capabilities>(file_bytes);     // file form
//   std::string reply = json::to_compact(*a), file = json::to_pretty(*a);
//
// Member types: std::string, bool, integers, double, Value (any JSON), other described records, and
// std::optional / std::vector / std::map<std::string, …> of these (a map is a JSON object; when its text
// repeats a key, the last value stays). A field is required unless its member is a std::optional
// (missing or null read as absent) or it is declared with field_or_default (missing keeps the value
// of a default-constructed record; null is refused like any other wrong kind, except that an optional
// member still reads null as absent). Only field_or_default lets the array form end before the field.
// Two further marks on a field: `.also_key("id")` accepts a second key for it (both keys in one object
// are "duplicate field `{}`" with the first key, in both forms), and `.null_as_default()` reads a JSON
// null as the value of a default-constructed record instead of refusing it.
//
// Reading, in both forms: keys match exactly; unknown keys are passed over; an array of the fields in
// field order is accepted too; the first fault ends the reading; required fields missing after the
// walk are reported in field order with "missing field `{}`".
//  - from_value (command form): an already parsed value, keys walked in ascending byte order, no
//    positions; an array longer than the record is "invalid length {n}, expected fewer elements in
//    array".
//  - from_text (file form): the whole text, keys walked in document order, a known key given twice is
//    "duplicate field `{}`", an array longer than the record or anything after the value is "trailing
//    characters"; every message ends in " at line {l} column {c}".
// Writing: every field in field order, absent optionals as null unless the field is declared
// `.omit_when_absent()`, in the layouts of write.h. to_value writes the same members into a generic
// value instead (which keeps its keys in byte order), for records that travel inside a larger payload.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/messages.h"
#include "core/json/number.h"
#include "core/json/text_reader.h"
#include "core/json/value_read.h"
#include "core/json/write.h"
#include "core/result.h"

namespace json {

// The tag through which a record's description is found.
template <class T>
struct For {};

enum class Presence { Required, Optional, Defaulted };

namespace detail {
template <class M>
inline constexpr bool is_optional = false;
template <class U>
inline constexpr bool is_optional<std::optional<U>> = true;
}  // namespace detail

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    Presence presence;
    bool omit_absent = false;
    std::string_view second_key{};  // empty: none
    bool null_default = false;

    // Writers leave the key out when the member holds nothing, rather than writing null.
    constexpr Field omit_when_absent() const requires detail::is_optional<M> {
        Field copy = *this;
        copy.omit_absent = true;
        return copy;
    }

    // Readers also take the field under `key`; writers use only the first key.
    constexpr Field also_key(std::string_view key2) const {
        Field copy = *this;
        copy.second_key = key2;
        return copy;
    }

    // Readers take a JSON null as the field's default rather than as a wrong kind of value.
    constexpr Field null_as_default() const {
        Field copy = *this;
        copy.null_default = true;
        return copy;
    }
};

template <class T, class... Fields>
struct RecordSpec {
    std::string_view name;
    std::tuple<Fields...> fields;
};

namespace detail {
template <class M>
inline constexpr bool is_vector = false;
template <class U>
inline constexpr bool is_vector<std::vector<U>> = true;
template <class M>
inline constexpr bool is_map = false;
template <class U>
inline constexpr bool is_map<std::map<std::string, U>> = true;
template <class T>
inline constexpr bool dependent_false = false;
template <class T, class F>
inline constexpr bool is_field_of = false;
template <class T, class M>
inline constexpr bool is_field_of<T, Field<T, M>> = true;
}  // namespace detail

// A field that is required, or optional when the member is a std::optional.
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return {key, member, detail::is_optional<M> ? Presence::Optional : Presence::Required};
}

// A field that keeps the value of a default-constructed record when its key is missing.
template <class T, class M>
constexpr Field<T, M> field_or_default(std::string_view key, M T::*member) {
    return {key, member, Presence::Defaulted};
}

template <class T, class... Fields>
constexpr RecordSpec<T, Fields...> record(std::string_view name, Fields... fields) {
    static_assert((detail::is_field_of<T, Fields> && ...), "every field must belong to the record");
    return {name, {fields...}};
}

template <class T>
concept Record = requires {
    json_record(For<T>{});
};

template <Record T>
inline constexpr auto spec_of = json_record(For<T>{});

template <class T>
Result<T> from_value(const Value& value);
template <class T>
Result<T> from_text(std::string_view text);
template <class T>
std::string to_compact(const T& value);
template <class T>
std::string to_pretty(const T& value);
template <class T>
Value to_value(const T& value);

namespace detail {

template <Record T>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(spec_of<T>.fields)>;

template <Record T>
inline constexpr auto keys_of = std::apply([](const auto&... fields) { return std::array{fields.key...}; },
                                           spec_of<T>.fields);

template <Record T>
inline constexpr auto second_keys_of =
    std::apply([](const auto&... fields) { return std::array{fields.second_key...}; }, spec_of<T>.fields);

template <Record T>
inline constexpr auto presences_of = std::apply([](const auto&... fields) { return std::array{fields.presence...}; },
                                                spec_of<T>.fields);

// The index of the field with this key (first or second), or -1.
template <Record T>
int field_index(std::string_view key) {
    for (std::size_t i = 0; i < keys_of<T>.size(); ++i) {
        if (keys_of<T>[i] == key || (!second_keys_of<T>[i].empty() && second_keys_of<T>[i] == key))
            return static_cast<int>(i);
    }
    return -1;
}

// A JSON null read into a field marked null_as_default: the default record's value.
template <Record T, class F>
void set_to_default(T& out, const F& field) {
    out.*field.member = T{}.*field.member;
}

// Calls visit(field) for the field at `index` and returns its status.
template <Record T, class Visit>
Status with_field(std::size_t index, Visit&& visit) {
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((I == index ? (status = visit(std::get<I>(spec_of<T>.fields)), 0) : 0), ...);
    }
    (std::make_index_sequence<field_count<T>>{});
    return status;
}

template <class T>
Status decode(const Value& value, T& out);
template <class T>
Status decode(TextReader& reader, T& out);
template <class T>
void encode(std::string& out, const T& value, Layout& layout);

// After the keys are walked: the first required field in field order that was not seen.
template <Record T>
Status check_missing(const std::array<bool, field_count<T>>& seen) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i] && presences_of<T>[i] == Presence::Required) {
            return std::unexpected(missing_field(keys_of<T>[i]));
        }
    }
    return {};
}

template <Record T>
Status decode_record(const Value& value, T& out) {
    constexpr std::size_t count = field_count<T>;
    auto decode_field = [&](std::size_t index, const Value& source) {
        return with_field<T>(index, [&](const auto& field) -> Status {
            if (field.null_default && source.is_null()) {
                set_to_default(out, field);
                return {};
            }
            return decode(source, out.*field.member);
        });
    };
    if (value.is_object()) {
        std::array<bool, count> seen{};
        for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
            int index = field_index<T>(key);
            if (index < 0)
                continue;
            // A parsed object holds each key once, so only a field's two keys can meet here.
            if (seen[index])
                return std::unexpected(duplicate_field(keys_of<T>[index]));
            seen[index] = true;
            TRY(decode_field(index, member));
        }
        return check_missing<T>(seen);
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const Value::array_t&>();
        for (std::size_t i = 0; i < count; ++i) {
            if (i < elements.size()) {
                TRY(decode_field(i, elements[i]));
            } else if (presences_of<T>[i] != Presence::Defaulted) {
                return std::unexpected(invalid_length(i, expected_struct_elements(spec_of<T>.name, count)));
            }
        }
        if (elements.size() > count)
            return std::unexpected(invalid_length(elements.size(), "fewer elements in array"));
        return {};
    }
    return std::unexpected(invalid_type(unexpected_text(value), expected_struct(spec_of<T>.name)));
}

template <Record T>
Status decode_record(TextReader& reader, T& out) {
    constexpr std::size_t count = field_count<T>;
    auto decode_field = [&](std::size_t index) {
        return with_field<T>(index, [&](const auto& field) -> Status {
            if (field.null_default && TRY(reader.read_null())) {
                set_to_default(out, field);
                return {};
            }
            return decode(reader, out.*field.member);
        });
    };
    auto shape = TRY(reader.begin_struct(expected_struct(spec_of<T>.name)));
    // A fault of the record itself (rather than of one value) is placed after its closing bracket,
    // once the reader has looked for it.
    std::optional<std::string> fault;
    if (shape == TextReader::Shape::Map) {
        std::array<bool, count> seen{};
        bool first = true;
        while (auto key = TRY(reader.next_key(first))) {
            int index = field_index<T>(*key);
            if (index >= 0 && seen[index]) {
                fault = duplicate_field(keys_of<T>[index]);
                break;
            }
            TRY(reader.object_colon());
            if (index < 0) {
                TRY(reader.skip_value());
                continue;
            }
            seen[index] = true;
            TRY(decode_field(index));
        }
        if (auto missing = check_missing<T>(seen); !fault && !missing)
            fault = missing.error();
        Status end = reader.end_map();
        if (fault)
            return std::unexpected(reader.error(*fault));
        return end;
    }
    bool first = true;
    for (std::size_t i = 0; i < count && !fault; ++i) {
        if (TRY(reader.next_element(first))) {
            TRY(decode_field(i));
        } else if (presences_of<T>[i] != Presence::Defaulted) {
            fault = invalid_length(i, expected_struct_elements(spec_of<T>.name, count));
        }
    }
    Status end = reader.end_seq();
    if (fault)
        return std::unexpected(reader.error(*fault));
    return end;
}

template <class T>
Status decode(const Value& value, T& out) {
    if constexpr (std::same_as<T, std::string>) {
        out = TRY(as_string(value));
    } else if constexpr (std::same_as<T, bool>) {
        out = TRY(as_bool(value));
    } else if constexpr (Integer<T>) {
        out = TRY(as_integer<T>(value));
    } else if constexpr (std::same_as<T, double>) {
        out = TRY(as_f64(value));
    } else if constexpr (std::same_as<T, Value>) {
        out = value;
    } else if constexpr (is_optional<T>) {
        if (value.is_null()) {
            out.reset();
        } else {
            typename T::value_type inner{};
            TRY(decode(value, inner));
            out = std::move(inner);
        }
    } else if constexpr (is_vector<T>) {
        if (!value.is_array())
            return std::unexpected(invalid_type(unexpected_text(value), "a sequence"));
        out.clear();
        out.reserve(value.size());
        for (const Value& element : value) {
            typename T::value_type item{};
            TRY(decode(element, item));
            out.push_back(std::move(item));
        }
    } else if constexpr (is_map<T>) {
        if (!value.is_object())
            return std::unexpected(invalid_type(unexpected_text(value), "a map"));
        out.clear();
        for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
            typename T::mapped_type item{};
            TRY(decode(member, item));
            out.insert_or_assign(key, std::move(item));
        }
    } else if constexpr (Record<T>) {
        return decode_record(value, out);
    } else {
        static_assert(dependent_false<T>, "this type has no JSON form");
    }
    return {};
}

template <class T>
Status decode(TextReader& reader, T& out) {
    if constexpr (std::same_as<T, std::string>) {
        out = TRY(reader.read_string("a string"));
    } else if constexpr (std::same_as<T, bool>) {
        out = TRY(reader.read_bool("a boolean"));
    } else if constexpr (Integer<T>) {
        Number number = TRY(reader.read_number(integer_type_name<T>()));
        auto fitted = integer_from<T>(number);
        if (!fitted)
            return std::unexpected(reader.error(fitted.error()));
        out = *fitted;
    } else if constexpr (std::same_as<T, double>) {
        out = to_double(TRY(reader.read_number("f64")));
    } else if constexpr (std::same_as<T, Value>) {
        out = TRY(reader.read_value());
    } else if constexpr (is_optional<T>) {
        if (TRY(reader.read_null())) {
            out.reset();
        } else {
            typename T::value_type inner{};
            TRY(decode(reader, inner));
            out = std::move(inner);
        }
    } else if constexpr (is_vector<T>) {
        TRY(reader.begin_seq("a sequence"));
        out.clear();
        bool first = true;
        while (TRY(reader.next_element(first))) {
            typename T::value_type item{};
            TRY(decode(reader, item));
            out.push_back(std::move(item));
        }
        return reader.end_seq();
    } else if constexpr (is_map<T>) {
        TRY(reader.begin_map("a map"));
        out.clear();
        bool first = true;
        while (auto key = TRY(reader.next_key(first))) {
            std::string name(*key);
            TRY(reader.object_colon());
            typename T::mapped_type item{};
            TRY(decode(reader, item));
            out.insert_or_assign(std::move(name), std::move(item));
        }
        return reader.end_map();
    } else if constexpr (Record<T>) {
        return decode_record(reader, out);
    } else {
        static_assert(dependent_false<T>, "this type has no JSON form");
    }
    return {};
}

template <class T>
void encode(std::string& out, const T& value, Layout& layout) {
    if constexpr (std::same_as<T, std::string>) {
        write_string(out, value);
    } else if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (Integer<T>) {
        out += std::to_string(value);
    } else if constexpr (std::same_as<T, double>) {
        write_f64(out, value);
    } else if constexpr (std::same_as<T, Value>) {
        write_value(out, value, layout);
    } else if constexpr (is_optional<T>) {
        if (value) {
            encode(out, *value, layout);
        } else {
            out += "null";
        }
    } else if constexpr (is_vector<T>) {
        begin_array(out, layout);
        bool first = true;
        for (const auto& element : value) {
            begin_element(out, layout, first);
            first = false;
            encode(out, element, layout);
        }
        end_array(out, layout, first);
    } else if constexpr (is_map<T>) {
        begin_object(out, layout);
        bool first = true;
        for (const auto& [key, item] : value) {
            write_key(out, layout, first, key);
            first = false;
            encode(out, item, layout);
        }
        end_object(out, layout, first);
    } else if constexpr (Record<T>) {
        begin_object(out, layout);
        bool first = true;
        auto write_field = [&](const auto& field) {
            const auto& member = value.*field.member;
            if constexpr (is_optional<std::remove_cvref_t<decltype(member)>>) {
                if (field.omit_absent && !member)
                    return;
            }
            write_key(out, layout, first, field.key);
            first = false;
            encode(out, member, layout);
        };
        std::apply([&](const auto&... fields) { (write_field(fields), ...); }, spec_of<T>.fields);
        end_object(out, layout, first);
    } else {
        static_assert(dependent_false<T>, "this type has no JSON form");
    }
}

template <class T>
Value encode_value(const T& value) {
    if constexpr (std::same_as<T, std::string> || std::same_as<T, bool> || Integer<T> || std::same_as<T, Value>) {
        return Value(value);
    } else if constexpr (std::same_as<T, double>) {
        // Kept a floating-point number even when it holds a whole value, so 1 is written as 1.0.
        return Value(static_cast<double>(value));
    } else if constexpr (is_optional<T>) {
        return value ? encode_value(*value) : Value();
    } else if constexpr (is_vector<T>) {
        Value out = Value::array();
        for (const auto& element : value)
            out.push_back(encode_value(element));
        return out;
    } else if constexpr (is_map<T>) {
        Value out = Value::object();
        for (const auto& [key, item] : value)
            out[key] = encode_value(item);
        return out;
    } else if constexpr (Record<T>) {
        Value out = Value::object();
        auto write_field = [&](const auto& field) {
            const auto& member = value.*field.member;
            if constexpr (is_optional<std::remove_cvref_t<decltype(member)>>) {
                if (field.omit_absent && !member)
                    return;
            }
            out[std::string(field.key)] = encode_value(member);
        };
        std::apply([&](const auto&... fields) { (write_field(fields), ...); }, spec_of<T>.fields);
        return out;
    } else {
        static_assert(dependent_false<T>, "this type has no JSON form");
    }
}

}  // namespace detail

template <class T>
Result<T> from_value(const Value& value) {
    T out{};
    TRY(detail::decode(value, out));
    return out;
}

template <class T>
Result<T> from_text(std::string_view text) {
    TextReader reader(text);
    T out{};
    TRY(detail::decode(reader, out));
    TRY(reader.end());
    return out;
}

template <class T>
std::string to_compact(const T& value) {
    std::string out;
    Layout layout;
    detail::encode(out, value, layout);
    return out;
}

template <class T>
std::string to_pretty(const T& value) {
    std::string out;
    Layout layout{.pretty = true};
    detail::encode(out, value, layout);
    return out;
}

template <class T>
Value to_value(const T& value) {
    return detail::encode_value(value);
}

}  // namespace json
