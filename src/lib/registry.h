// The command registry: a command is a row (name, kind, owner, arguments in reading order, body). The
// dispatcher, the wrappers and the permission allow-list all derive from the same rows.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/log.h"
#include "lib/args.h"
#include "lib/reply.h"

namespace app_lib {

enum class CommandKind { Sync, Inline, Async };

struct CommandSpec {
    std::string_view name;
    CommandKind kind = CommandKind::Sync;
    int owner = 1;  // the subsystem that implements the body
    std::vector<std::string_view> arg_keys;
    std::function<void(fw::Request)> handler;
};

namespace detail {

template <typename R>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// Sends the body's outcome: a value as its JSON text, nothing as null, an error as its text.
template <typename R>
void reply_outcome(const fw::Responder& responder, R&& outcome) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (is_expected<Plain>::value) {
        if (!outcome) {
            responder.reject_text(outcome.error());
        } else if constexpr (std::is_void_v<typename Plain::value_type>) {
            responder.resolve("null");
        } else {
            responder.resolve(reply_json(*outcome));
        }
    } else {
        responder.resolve(reply_json(outcome));
    }
}

template <typename Body, typename... Args, size_t... I>
void read_and_run(fw::Request& request, std::string_view name, const Body& body, const std::tuple<Args...>& descriptors,
                  std::index_sequence<I...>) {
    args::Context context{request, name};
    std::tuple<std::optional<typename Args::value_type>...> values;
    std::string failure;
    // A command without arguments folds to true and never calls the reader.
    [[maybe_unused]] auto read_one = [&](auto index) {
        constexpr size_t i = decltype(index)::value;
        auto value = std::get<i>(descriptors).read(context);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        std::get<i>(values).emplace(std::move(*value));
        return true;
    };
    bool ok = (read_one(std::integral_constant<size_t, I>{}) && ...);
    if (!ok) {
        request.responder.reject_text(failure);
        return;
    }
    using R = std::invoke_result_t<const Body&, typename Args::value_type...>;
    if constexpr (std::is_void_v<R>) {
        body(std::move(*std::get<I>(values))...);
        request.responder.resolve("null");
    } else {
        reply_outcome(request.responder, body(std::move(*std::get<I>(values))...));
    }
}

// A body that throws rejects only its own call. The request is the reading's: an argument may be taken
// out of it rather than copied.
template <typename Body, typename... Args>
void run_guarded(fw::Request& request, std::string_view name, const Body& body,
                 const std::tuple<Args...>& descriptors) {
    fw::guard_call(request.responder, name,
                   [&] { read_and_run(request, name, body, descriptors, std::index_sequence_for<Args...>{}); });
}

}  // namespace detail

// Runs on the calling (main) thread and replies before returning.
template <typename Body, typename... Args>
CommandSpec sync(std::string_view name, int owner, Body body, Args... descriptors) {
    auto tuple = std::make_tuple(descriptors...);
    return {name, CommandKind::Sync, owner, {descriptors.key...}, [name, body, tuple](fw::Request request) {
                detail::run_guarded(request, name, body, tuple);
            }};
}

// As sync; its arguments are read by the dispatcher itself.
template <typename Body, typename... Args>
CommandSpec inline_command(std::string_view name, int owner, Body body, Args... descriptors) {
    auto spec = sync(name, owner, std::move(body), descriptors...);
    spec.kind = CommandKind::Inline;
    return spec;
}

// Moves the request into a task on the worker pool; the task reads the arguments, runs the body, replies.
template <typename Body, typename... Args>
CommandSpec async(std::string_view name, int owner, Body body, Args... descriptors) {
    auto tuple = std::make_tuple(descriptors...);
    return {name, CommandKind::Async, owner, {descriptors.key...}, [name, body, tuple](fw::Request request) {
                auto& runtime = request.app.runtime();
                runtime.spawn([name, body, tuple, request = std::move(request)]() mutable {
                    detail::run_guarded(request, name, body, tuple);
                });
            }};
}

// An async row described by an entry of a command table (its `command` and `argument`): the application
// handle, then the entry's one text argument when it names one; `run(app, entry, value)` does the work.
template <typename Entry, typename Run>
CommandSpec async_table_row(const Entry& entry, int owner, Run run) {
    if (entry.argument.empty()) {
        return async(
            entry.command, owner, [&entry, run](const fw::AppHandle& app) { return run(app, entry, std::nullopt); },
            args::app());
    }
    return async(
        entry.command, owner,
        [&entry, run](const fw::AppHandle& app, std::string value) {
            return run(app, entry, std::optional<std::string>(std::move(value)));
        },
        args::app(), args::text(entry.argument));
}

// Matches names exactly, first by length and then byte for byte against the few names of that length.
class Dispatcher {
  public:
    explicit Dispatcher(std::vector<CommandSpec> commands);
    // True when the name is known (the request is then that command's); false otherwise, without replying.
    bool dispatch(fw::Request request) const;
    const CommandSpec* find(std::string_view name) const;
    const std::vector<CommandSpec>& commands() const { return commands_; }

  private:
    static constexpr size_t kMaxName = 64;
    std::vector<CommandSpec> commands_;
    std::array<std::vector<size_t>, kMaxName + 1> by_length_;
};

}  // namespace app_lib
