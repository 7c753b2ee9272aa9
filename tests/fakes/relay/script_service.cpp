#include "fakes/relay/script_service.h"

namespace fakes {

using nlohmann::json;
using test_support::RecordedRequest;
using test_support::Reply;

std::optional<Reply> ScriptService::answer(const RecordedRequest& request, const KnownSession& known_session) {
    std::string_view path = request.path;
    if (!path.starts_with(kScriptServicePrefix))
        return std::nullopt;
    path.remove_prefix(kScriptServicePrefix.size());

    std::string authorization = request.header("Authorization").value_or("");
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer) || !known_session(std::string_view(authorization).substr(kBearer.size())))
        return Reply::json(401, json{{"error", "unknown session"}});

    constexpr std::string_view kTasks = "/api/tasks";
    if (request.method == "POST" && path == kTasks) {
        json body = request.json();
        if (!body.is_object())
            return Reply::json(400, json{{"error", "task body must be a JSON object"}});
        std::lock_guard lock(mutex_);
        std::string id = "st-" + std::to_string(order_.size() + 1);
        tasks_[id] = Task{body};
        order_.push_back(id);
        return Reply::json(200, json{{"id", id}, {"status", "queued"}});
    }
    if (request.method != "GET" || !path.starts_with(std::string(kTasks) + "/"))
        return Reply::json(404, json{{"error", "not found"}});

    std::string_view rest = path.substr(kTasks.size() + 1);
    constexpr std::string_view kResult = "/result";
    bool wants_result = rest.ends_with(kResult);
    if (wants_result)
        rest.remove_suffix(kResult.size());
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(std::string(rest));
    if (found == tasks_.end())
        return Reply::json(404, json{{"error", "task not found"}});
    Task& task = found->second;
    if (!wants_result) {
        return Reply::json(200, json{{"id", found->first}, {"status", task.reads++ == 0 ? "queued" : "done"}});
    }
    if (task.reads < 2)
        return Reply::json(409, json{{"error", "task not finished"}});
    auto text_of = [&](const char* key) {
        return task.body.contains(key) && task.body[key].is_string() ? task.body[key].get<std::string>() : "";
    };
    return Reply::json(200, json{{"content", "# " + text_of("stage") + " · " + text_of("name") + "\n\n草稿\n"}});
}

std::vector<json> ScriptService::tasks() const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& id : order_)
        out.push_back(tasks_.at(id).body);
    return out;
}

}  // namespace fakes
