/*
 * Keeps script-writing tasks in memory and moves them forward by being polled, with no timer or
 * worker. A request passes the prefix check, then the session check, and only then is routed by
 * method and path. A created task reports itself queued once and done afterwards, and its result
 * is refused until a status read has said done. The draft is computed from the stored body at each
 * result request. One mutex guards the task map and the creation order, since requests may come
 * from several threads.
 */
#include "fakes/relay/script_service.h"

namespace fakes {

using nlohmann::json;
using test_support::RecordedRequest;
using test_support::Reply;

namespace {

std::string text_member(const json& object, const char* key) {
    // contains() must come before the lookup, because operator[] on a const json is undefined for
    // a missing key. Missing and non-string members both read as "".
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// What a finished task gives back: for the storyboard stage a Markdown table with one shot per non-empty
// line of the episode's chapter (`context.chapter`), else a draft naming the stage and the project.
std::string draft_of(const json& task) {
    const std::string stage = text_member(task, "stage");
    if (stage != "storyboard")
        return "# " + stage + " · " + text_member(task, "name") + "\n\n草稿\n";
    std::string table = "# 分镜 · " + text_member(task, "name") + "\n\n| 镜头 | 画面 | 机位 |\n| --- | --- | --- |\n";
    // value() throws on anything but an object; answer() has already refused such bodies. A
    // context that is not an object just yields an empty chapter.
    const std::string chapter = text_member(task.value("context", json::object()), "chapter");
    int shot = 0;
    std::size_t start = 0;
    // A last line without a newline is still taken, and start then passes size() and ends the
    // loop. "a\n\nb" gives shot 1 for "a" and shot 2 for "b", as blank lines use up no number.
    while (start <= chapter.size()) {
        std::size_t end = chapter.find('\n', start);
        if (end == std::string::npos)
            end = chapter.size();
        std::string line = chapter.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            table += "| " + std::to_string(++shot) + " | " + line + " | 固定 |\n";
        start = end + 1;
    }
    return table;
}

}  // namespace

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
        // Tasks are never removed, so the count gives unused ids: "st-1", "st-2" and so on.
        std::string id = "st-" + std::to_string(order_.size() + 1);
        tasks_[id] = Task{body};
        order_.push_back(id);
        return Reply::json(200, json{{"id", id}, {"status", "queued"}});
    }
    if (request.method != "GET" || !path.starts_with(std::string(kTasks) + "/"))
        return Reply::json(404, json{{"error", "not found"}});

    std::string_view rest = path.substr(kTasks.size() + 1);
    constexpr std::string_view kResult = "/result";
    // "st-1/result" is cut to "st-1", so both kinds of read share the lookup below.
    bool wants_result = rest.ends_with(kResult);
    if (wants_result)
        rest.remove_suffix(kResult.size());
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(std::string(rest));
    if (found == tasks_.end())
        return Reply::json(404, json{{"error", "task not found"}});
    Task& task = found->second;
    if (!wants_result) {
        // The count rises after the comparison: the first read says queued and leaves 1, the
        // second says done and leaves 2, the value the result check needs.
        return Reply::json(200, json{{"id", found->first}, {"status", task.reads++ == 0 ? "queued" : "done"}});
    }
    if (task.reads < 2)
        return Reply::json(409, json{{"error", "task not finished"}});
    return Reply::json(200, json{{"content", draft_of(task.body)}});
}

std::vector<json> ScriptService::tasks() const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    // Walks order_ because the map sorts ids as text, which would put "st-10" before "st-2".
    for (const auto& id : order_)
        out.push_back(tasks_.at(id).body);
    return out;
}

}  // namespace fakes
