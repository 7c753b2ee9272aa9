/*
 * Turns log calls into text lines and hands them to the outputs of one process-wide pipeline.
 * log() builds an event, copies the pipeline and the listeners out of the shared state under a
 * lock, then calls the listeners and lets the pipeline filter the event before its outputs format
 * and write it. Until install() has run, events reach listeners only. The filter is parsed from
 * text such as an environment value, with a default to fall back on.
 */
#include "core/log.h"

#include "core/text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <shared_mutex>

namespace logging {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_text(Level level) {
    switch (level) {
        case Level::Trace:
            return "TRACE";
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return " INFO";
        case Level::Warn:
            return " WARN";
        case Level::Error:
            return "ERROR";
    }
    return "?????";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace:
            return "\x1b[35m";
        case Level::Debug:
            return "\x1b[34m";
        case Level::Info:
            return "\x1b[32m";
        case Level::Warn:
            return "\x1b[33m";
        case Level::Error:
            return "\x1b[31m";
    }
    return "";
}

std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    // Lowers ASCII letters only, whatever the locale, so "WARN" and "Warn" both read as "warn".
    for (char c : text)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "trace")
        return Level::Trace;
    if (lower == "debug")
        return Level::Debug;
    if (lower == "info")
        return Level::Info;
    if (lower == "warn")
        return Level::Warn;
    if (lower == "error")
        return Level::Error;
    return std::nullopt;
}

void append_wrapped(std::string& out, bool colour, std::string_view code, std::string_view text) {
    if (colour)
        out += code;
    out += text;
    if (colour)
        out += kReset;
}

// Joins the fields with single spaces: a message "saved" and an id of 3 give "saved id=3". The
// message goes without its name; with colour on, other names are italic and their "=" is dim.
void append_fields(std::string& out, const std::vector<Field>& fields, bool colour) {
    bool first = true;
    for (const auto& field : fields) {
        std::string_view name = field.name;
        if (name.starts_with("log."))
            continue;
        if (name.starts_with("r#"))
            name.remove_prefix(2);
        if (!first)
            out += ' ';
        // Cleared only once a field is really written, so a skipped "log." field in front leaves
        // no stray space.
        first = false;
        if (name == "message") {
            out += field.value;
            continue;
        }
        append_wrapped(out, colour, "\x1b[3m", name);
        append_wrapped(out, colour, "\x1b[2m", "=");
        out += field.value;
    }
}

// The installed pipeline and the listeners, guarded together: logging is read-mostly.
struct Global {
    std::shared_mutex mutex;
    std::shared_ptr<Pipeline> pipeline;
    std::map<int, Listener> listeners;
    int next_listener = 1;
    // Mirrors whether listeners is non-empty; atomic because enabled() reads it without taking the
    // mutex.
    std::atomic<bool> has_listeners{false};
};

Global& global() {
    static Global* g = new Global();  // never destroyed: threads may log during process exit
    return *g;
}

}  // namespace

Result<Filter> Filter::parse(std::string_view spec) {
    Filter filter;
    size_t start = 0;
    // The bound includes spec.size(): after a trailing comma one last empty entry is read and
    // skipped, then start passes the end.
    while (start <= spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string_view::npos)
            end = spec.size();
        std::string_view entry = spec.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (!entry.empty()) {
            size_t eq = entry.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(entry);
                if (!level)
                    return std::unexpected(fmt::format("invalid log directive: {}", entry));
                filter.add({"", *level});
            } else {
                std::string_view target = entry.substr(0, eq);
                auto level = parse_level(entry.substr(eq + 1));
                // "=debug" is refused, and since only the ends of an entry are trimmed, "a =
                // debug" fails too: its level text is " debug".
                if (target.empty() || !level)
                    return std::unexpected(fmt::format("invalid log directive: {}", entry));
                filter.add({std::string(target), *level});
            }
        }
        start = end + 1;
    }
    return filter;
}

void Filter::add(Directive directive) {
    // A later directive for the same target replaces the earlier one.
    for (auto& existing : directives_) {
        if (existing.target == directive.target) {
            existing.level = directive.level;
            return;
        }
    }
    directives_.push_back(std::move(directive));
}

// Under "info,app_lib=debug", a Debug event for "app_lib::io" matches both directives and passes
// by the longer one, while a Debug event for "other" matches only the empty target and is dropped.
// With no matching directive nothing passes.
bool Filter::enabled(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& directive : directives_) {
        if (!target.starts_with(directive.target))
            continue;
        if (!best || directive.target.size() > best->target.size())
            best = &directive;
    }
    return best && level >= best->level;
}

Filter filter_from_spec(const char* value) {
    Filter filter;
    // Starts as a failure, so a null or non-UTF-8 value takes the same default branch as a spec
    // that does not parse.
    Result<Filter> parsed = std::unexpected(std::string("absent"));
    if (value && text::is_valid_utf8(value))
        parsed = Filter::parse(value);
    if (parsed) {
        filter = std::move(*parsed);
    } else {
        filter = *Filter::parse(kDefaultFilter);
    }
    // Added last, so it replaces a directive the spec gave for the same target.
    filter.add({std::string(kEventLoopTarget), Level::Error});
    return filter;
}

Filter filter_from_environment() {
    return filter_from_spec(std::getenv(std::string(kFilterVariable).c_str()));
}

bool colour_from_environment() {
    const char* value = std::getenv("NO_COLOR");
    return value == nullptr || *value == '\0';
}

std::string format_timestamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto micros = time_point_cast<microseconds>(now);
    // floor rounds down even before 1970, where a plain cast would round toward zero, so the time
    // of day below is never negative.
    auto days = floor<std::chrono::days>(micros);
    year_month_day ymd{days};
    hh_mm_ss<microseconds> time{micros - days};
    int year = static_cast<int>(ymd.year());
    // Years outside 0 to 9999 carry a sign: 10000 gives "+10000" and -5 gives "-0005".
    std::string year_text = year > 9999 ? fmt::format("+{}", year)
                            : year < 0  ? fmt::format("-{:04}", -year)
                                        : fmt::format("{:04}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year_text, static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), time.hours().count(), time.minutes().count(),
                       time.seconds().count(), time.subseconds().count());
}

// After the time and level, a span "load" with id 3 and a span "parse" without fields give
// "load{id=3}:parse: app_lib: saved" for the target "app_lib".
std::string format_line(const Event& event, bool colour) {
    std::string out;
    out.reserve(128);
    // The time is taken here, not when the event was logged, so two outputs may stamp the same
    // event slightly differently.
    append_wrapped(out, colour, "\x1b[2m", format_timestamp(std::chrono::system_clock::now()));
    out += ' ';
    append_wrapped(out, colour, level_colour(event.level), level_text(event.level));
    out += ' ';
    if (!event.spans.empty()) {
        for (const auto& span : event.spans) {
            append_wrapped(out, colour, "\x1b[1m", span.name);
            if (!span.fields.empty()) {
                append_wrapped(out, colour, "\x1b[1m", "{");
                append_fields(out, span.fields, colour);
                append_wrapped(out, colour, "\x1b[1m", "}");
            }
            append_wrapped(out, colour, "\x1b[2m", ":");
        }
        out += ' ';
    }
    append_wrapped(out, colour, "\x1b[2m", event.target);
    append_wrapped(out, colour, "\x1b[2m", ":");
    out += ' ';
    append_fields(out, event.fields, colour);
    out += '\n';
    return out;
}

void Output::write(const Event& event) const {
    std::string line;
    // If formatting throws, the event is still written as a plain line with its name and fields,
    // but without time, level or spans.
    try {
        line = format_line(event, colour_);
    } catch (...) {
        std::string fields;
        for (const auto& f : event.fields) {
            if (!fields.empty())
                fields += ", ";
            fields += f.name + ": " + f.value;
        }
        line = fmt::format("Unable to format the following event. Name: {}; Fields: [{}]\n", event.name, fields);
    }
    if (auto status = writer_(line); !status) {
        // Goes straight to stderr: logging the failure would call this output again and could
        // repeat without end.
        std::fprintf(stderr, "failed to write log line to %s: %s\n", name_.c_str(), status.error().c_str());
    }
}

void Pipeline::dispatch(const Event& event) const {
    if (!filter_.enabled(event.level, event.target))
        return;
    for (const auto& output : outputs_)
        output.write(event);
}

Status install(std::shared_ptr<Pipeline> pipeline) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    // The first pipeline stays for good; a second call leaves it untouched and gets an error.
    if (g.pipeline)
        return std::unexpected(std::string("a global default trace dispatcher has already been set"));
    g.pipeline = std::move(pipeline);
    return {};
}

int add_listener(Listener listener) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    int id = g.next_listener++;
    g.listeners.emplace(id, std::move(listener));
    g.has_listeners = true;
    return id;
}

void remove_listener(int id) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    g.listeners.erase(id);
    g.has_listeners = !g.listeners.empty();
}

bool enabled(Level level, std::string_view target) {
    auto& g = global();
    // Listeners see events before filtering, so one listener is enough to have every message
    // formatted and passed to log(). The pipeline's outputs are unaffected, as dispatch() applies
    // the filter again.
    if (g.has_listeners)
        return true;
    std::shared_lock lock(g.mutex);
    return g.pipeline && g.pipeline->enabled(level, target);
}

void log(Level level, std::string_view target, std::string message, std::vector<Field> fields) {
    Event event;
    event.level = level;
    event.target = target;
    event.name = "event";
    event.fields.reserve(fields.size() + 1);
    event.fields.push_back({"message", std::move(message)});
    for (auto& field : fields)
        event.fields.push_back(std::move(field));

    auto& g = global();
    std::shared_ptr<Pipeline> pipeline;
    std::vector<Listener> listeners;
    {
        // Copies are taken so that the lock is free again before a listener or writer runs: a
        // listener may itself log or remove listeners without deadlock. One removed in the
        // meantime can still receive this event.
        std::shared_lock lock(g.mutex);
        pipeline = g.pipeline;
        if (g.has_listeners) {
            for (const auto& [id, listener] : g.listeners)
                listeners.push_back(listener);
        }
    }
    for (const auto& listener : listeners)
        listener(event);
    if (pipeline)
        pipeline->dispatch(event);
}

}  // namespace logging
