// The process-wide log pipeline: structured events (level, target, fields) filtered once and written as
// one formatted line to each output in turn.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace logging {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

struct Field {
    std::string name;
    std::string value;  // already in debug form (texts quoted and escaped), except for "message"
};

struct Span {
    std::string name;
    std::vector<Field> fields;
};

struct Event {
    Level level = Level::Info;
    std::string_view target;
    std::string_view name;
    std::vector<Span> spans;
    std::vector<Field> fields;  // the message is the field named "message"
};

// The filter: comma-separated directives, "level" or "target=level"; the longest matching target decides.
class Filter {
  public:
    struct Directive {
        std::string target;  // empty: applies to every target
        Level level;
    };
    // Fails when a non-empty directive does not parse.
    static Result<Filter> parse(std::string_view spec);
    void add(Directive directive);
    bool enabled(Level level, std::string_view target) const;

  private:
    std::vector<Directive> directives_;
};

// The target of the window event loop's own runner; only its errors are logged.
inline constexpr std::string_view kEventLoopTarget = "framework::event_loop";
inline constexpr std::string_view kDefaultFilter = "info,app_lib=debug";
inline constexpr std::string_view kFilterVariable = "TARNIS_LOG";

// The filter from the environment (when present, valid and parseable) else the default, plus the
// event-loop directive.
Filter filter_from_environment();
Filter filter_from_spec(const char* variable_value);

// Formats one event as a line ending in "\n", in the form shared by every output.
std::string format_line(const Event& event, bool colour);
std::string format_timestamp(std::chrono::system_clock::time_point now);

// Whether outputs write colour: yes unless NO_COLOR holds a non-empty text.
bool colour_from_environment();

// One output: formats each event itself and hands the whole line to its writer in one call.
class Output {
  public:
    using Writer = std::function<Status(std::string_view line)>;
    Output(std::string name, bool colour, Writer writer)
        : name_(std::move(name)), colour_(colour), writer_(std::move(writer)) {}
    void write(const Event& event) const;

  private:
    std::string name_;
    bool colour_;
    Writer writer_;
};

class Pipeline {
  public:
    Pipeline(Filter filter, std::vector<Output> outputs) : filter_(std::move(filter)), outputs_(std::move(outputs)) {}
    bool enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }
    void dispatch(const Event& event) const;

  private:
    Filter filter_;
    std::vector<Output> outputs_;
};

// Installs the process-wide pipeline; fails when one is installed already.
Status install(std::shared_ptr<Pipeline> pipeline);

// Listeners see every event that reaches log(), before filtering; tests capture logs with them.
using Listener = std::function<void(const Event&)>;
int add_listener(Listener listener);
void remove_listener(int id);

bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string message, std::vector<Field> fields = {});

}  // namespace logging

#define TARNIS_LOG_AT(level, target, ...)                              \
    do {                                                               \
        if (::logging::enabled(level, target)) {                       \
            ::logging::log(level, target, ::fmt::format(__VA_ARGS__)); \
        }                                                              \
    } while (0)

#define LOG_TRACE(target, ...) TARNIS_LOG_AT(::logging::Level::Trace, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) TARNIS_LOG_AT(::logging::Level::Debug, target, __VA_ARGS__)
#define LOG_INFO(target, ...) TARNIS_LOG_AT(::logging::Level::Info, target, __VA_ARGS__)
#define LOG_WARN(target, ...) TARNIS_LOG_AT(::logging::Level::Warn, target, __VA_ARGS__)
#define LOG_ERROR(target, ...) TARNIS_LOG_AT(::logging::Level::Error, target, __VA_ARGS__)
