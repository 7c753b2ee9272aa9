/*
 * Listens to the logging module for as long as the object lives and copies each event into a list
 * that the query methods read under one mutex.
 */
#include "support/log_capture.h"

namespace test_support {

LogCapture::LogCapture() {
    id_ = logging::add_listener([this](const logging::Event& event) {
        std::string message;
        // A later field of the same name overwrites an earlier one; an event without one is stored
        // with an empty message.
        for (const auto& field : event.fields) {
            if (field.name == "message")
                message = field.value;
        }
        std::lock_guard lock(mutex_);
        events_.push_back({event.level, std::string(event.target), std::move(message)});
    });
}

LogCapture::~LogCapture() {
    logging::remove_listener(id_);
}

std::vector<CapturedEvent> LogCapture::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> LogCapture::messages(logging::Level level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_) {
        if (event.level == level)
            out.push_back(event.message);
    }
    return out;
}

bool LogCapture::contains(std::string_view message) const {
    return count(message) > 0;
}

// Compares whole messages at any level, so a mere substring does not count.
int LogCapture::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& event : events_)
        n += event.message == message;
    return n;
}

}  // namespace test_support
