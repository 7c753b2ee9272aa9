// The relay's script-writing service as the fake serves it under "/api/relay/script": tasks created by
// POST "/api/tasks", read by GET "/api/tasks/{id}" (queued on the first read, done after) and
// "/api/tasks/{id}/result" ({"content": a Markdown draft naming the task's stage and project; for the
// "storyboard" stage a table with a shot for each line of the task's `context.chapter`}). Every
// request must carry "Authorization: Bearer <a session the relay issued>".
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace fakes {

inline constexpr std::string_view kScriptServicePrefix = "/api/relay/script";

class ScriptService {
  public:
    using KnownSession = std::function<bool(std::string_view session_id)>;

    // The reply for a request under the service's prefix; nothing for any other path.
    std::optional<test_support::Reply> answer(const test_support::RecordedRequest& request,
                                              const KnownSession& known_session);
    // Every task body created so far, in order.
    std::vector<nlohmann::json> tasks() const;

  private:
    struct Task {
        nlohmann::json body;
        int reads = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Task> tasks_;
    std::vector<std::string> order_;
};

}  // namespace fakes
