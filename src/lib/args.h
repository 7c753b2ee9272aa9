// How commands read their arguments: one descriptor per argument, read in the body's parameter order.
// A JSON argument is the payload member named by its key; the first failure is the reply.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace app_lib::args {

// The request is the command's own while its arguments are read: a reader may take a member out of its
// payload instead of copying it.
struct Context {
    fw::Request& request;
    std::string_view cmd;
};

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail);

// The member `key` of the payload, nothing when it is absent (or null, for optional arguments), or the
// "invalid args" failure (bytes payload, missing required key).
Result<const json::Value*> lookup(const Context& context, std::string_view key, bool optional);

// The application handle of the calling web view; never fails.
struct App {
    using value_type = fw::AppHandle;
    std::string_view key = "app";
    Result<value_type> read(const Context& context) const { return context.request.app; }
};

// The room the calling page's transport has for a large reply (fw::ReplyRoom); never fails.
struct Room {
    using value_type = fw::ReplyRoom;
    std::string_view key = "room";
    Result<value_type> read(const Context& context) const {
        return [responder = context.request.responder](std::uint64_t bytes) { return responder.take_room(bytes); };
    }
};

// A shared state registered on the application, looked up by its type.
template <typename T>
struct State {
    using value_type = std::shared_ptr<T>;
    std::string_view key;
    Result<value_type> read(const Context& context) const {
        if (auto state = context.request.app.try_state<T>())
            return state;
        return std::unexpected(fmt::format(
            "state not managed for field `{}` on command `{}`. You must register the state before using this command",
            key, context.cmd));
    }
};

template <typename T>
using Converter = Result<T> (*)(const json::Value&);

template <typename T>
struct Required {
    using value_type = T;
    std::string_view key;
    Converter<T> convert;
    Result<value_type> read(const Context& context) const {
        const json::Value* value = TRY(lookup(context, key, false));
        return map_error(convert(*value),
                         [&](const std::string& detail) { return invalid_args(key, context.cmd, detail); });
    }
};

template <typename T>
struct Optional {
    using value_type = std::optional<T>;
    std::string_view key;
    Converter<T> convert;
    Result<value_type> read(const Context& context) const {
        const json::Value* value = TRY(lookup(context, key, true));
        if (!value)
            return value_type{};
        auto converted = convert(*value);
        if (!converted)
            return std::unexpected(invalid_args(key, context.cmd, converted.error()));
        return value_type{std::move(*converted)};
    }
};

Result<json::Value> as_json(const json::Value& value);

// A text taken over from the payload rather than copied (the payload keeps an empty string there): for a
// long text, such as a whole file in base64, that the body reads once.
struct TakenText {
    using value_type = std::string;
    std::string_view key;
    Result<value_type> read(const Context& context) const;
};

inline App app() {
    return {};
}
inline Room reply_room() {
    return {};
}
template <typename T>
State<T> state(std::string_view key) {
    return {key};
}
inline Required<std::string> text(std::string_view key) {
    return {key, json::as_string};
}
inline TakenText taken_text(std::string_view key) {
    return {key};
}
inline Optional<std::string> opt_text(std::string_view key) {
    return {key, json::as_string};
}
inline Required<std::int64_t> i64(std::string_view key) {
    return {key, json::as_i64};
}
inline Optional<std::int64_t> opt_i64(std::string_view key) {
    return {key, json::as_i64};
}
inline Required<std::uint64_t> u64(std::string_view key) {
    return {key, json::as_u64};
}
inline Required<std::uint32_t> u32(std::string_view key) {
    return {key, json::as_u32};
}
inline Optional<std::uint32_t> opt_u32(std::string_view key) {
    return {key, json::as_u32};
}
inline Optional<std::uint16_t> opt_u16(std::string_view key) {
    return {key, json::as_u16};
}
inline Required<double> f64(std::string_view key) {
    return {key, json::as_f64};
}
inline Optional<double> opt_f64(std::string_view key) {
    return {key, json::as_f64};
}
inline Required<bool> flag(std::string_view key) {
    return {key, json::as_bool};
}
inline Optional<bool> opt_flag(std::string_view key) {
    return {key, json::as_bool};
}
inline Required<std::vector<std::uint8_t>> bytes(std::string_view key) {
    return {key, json::as_bytes};
}
inline Optional<json::Value> opt_json(std::string_view key) {
    return {key, as_json};
}
// A record, read by its owner's reader from the parsed value.
template <typename T>
Required<T> record(std::string_view key, Converter<T> reader) {
    return {key, reader};
}

}  // namespace app_lib::args
