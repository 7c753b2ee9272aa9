/*
 * Groups the command rows by name length once, in the constructor, and serves each request from
 * that index: dispatch looks the name up with find and moves the request into the row's handler.
 */
#include "lib/registry.h"

#include <cstring>
#include <stdexcept>

namespace app_lib {

Dispatcher::Dispatcher(std::vector<CommandSpec> commands) : commands_(std::move(commands)) {
    for (size_t i = 0; i < commands_.size(); ++i) {
        const auto& name = commands_[i].name;
        if (name.size() > kMaxName)
            throw std::logic_error("command name too long");
        for (size_t j : by_length_[name.size()]) {
            if (commands_[j].name == name)
                throw std::logic_error("command registered twice");
        }
        by_length_[name.size()].push_back(i);
    }
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
    // Has to come before the index is used: by_length_ ends at kMaxName, and a longer name would
    // read past it.
    if (name.size() > kMaxName)
        return nullptr;
    for (size_t i : by_length_[name.size()]) {
        if (std::memcmp(commands_[i].name.data(), name.data(), name.size()) == 0)
            return &commands_[i];
    }
    return nullptr;
}

bool Dispatcher::dispatch(fw::Request request) const {
    const CommandSpec* spec = find(request.cmd);
    if (!spec)
        return false;
    spec->handler(std::move(request));
    return true;
}

}  // namespace app_lib
