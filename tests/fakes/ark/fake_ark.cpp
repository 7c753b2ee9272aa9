/*
 * Keeps a small in-memory task store behind a loopback server, so client code can submit a video
 * task and poll it to its end. Both routes check the key first, then work on the shared state
 * under one mutex. Creating a task adds the entry that later polls look up and advance, each task
 * with its own counter. The status script is shared by all tasks.
 */
#include "fakes/ark/fake_ark.h"

#include <fmt/format.h>

#include "core/text.h"

namespace fakes {

using nlohmann::json;
using test_support::RecordedRequest;
using test_support::Reply;

namespace {

constexpr std::string_view kTasksPath = "/contents/generations/tasks";
constexpr std::string_view kTaskPathPrefix = "/contents/generations/tasks/";

Reply ark_error(int status, std::string code, std::string message) {
    return Reply::json(status, json{{"error", {{"code", std::move(code)}, {"message", std::move(message)}}}});
}

}  // namespace

FakeArk::FakeArk(FakeArkOptions options) : options_(std::move(options)) {
    server_.on("POST", std::string(kTasksPath), [this](const RecordedRequest& request) { return create(request); });
    // The task id is part of the path, so polls cannot be registered as one fixed route and are
    // recognised here by prefix. Whatever else has no route gets a 404 in the API's error form.
    server_.set_fallback([this](const RecordedRequest& request) {
        if (request.method == "GET" && request.path.starts_with(kTaskPathPrefix))
            return poll(request);
        return ark_error(404, "NotFound", "no such route");
    });
}

void FakeArk::script_polls(std::vector<json> steps) {
    // Replaces the script for existing tasks too, without resetting their counters: a task polled
    // twice goes on at the third step.
    std::lock_guard lock(mutex_);
    steps_ = std::move(steps);
}

// Takes no lock, because poll() calls it while holding the mutex, which is not recursive.
std::string FakeArk::video_url(std::string_view task_id) const {
    return fmt::format("{}/videos/{}.mp4", server_.base_url(), task_id);
}

std::vector<json> FakeArk::submitted_bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::vector<std::string> FakeArk::polled_ids() const {
    std::lock_guard lock(mutex_);
    return polled_;
}

std::optional<Reply> FakeArk::refuse_key(const RecordedRequest& request) const {
    auto authorization = request.header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // A header of just "Bearer " has the prefix's length, meaning an empty key, and is refused
    // like an absent one.
    if (!authorization || !authorization->starts_with(kBearer) || authorization->size() == kBearer.size())
        return ark_error(401, "AuthenticationError", "the API key is missing");
    if (options_.api_key && authorization->substr(kBearer.size()) != *options_.api_key)
        return ark_error(401, "AuthenticationError", "the API key is invalid");
    return std::nullopt;
}

Reply FakeArk::create(const RecordedRequest& request) {
    if (auto refused = refuse_key(request))
        return *refused;
    json body = request.json();
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string())
        return ark_error(400, "InvalidParameter", "the request body is not a task");
    std::lock_guard lock(mutex_);
    // Tasks are never removed, so the count gives unique ids: "task-1", "task-2" and so on.
    std::string id = fmt::format("task-{}", tasks_.size() + 1);
    tasks_[id] = Task{body["model"].get<std::string>(), 0};
    // Moved last, since the model above is still read from the body.
    bodies_.push_back(std::move(body));
    return Reply::json(200, json{{"id", id}});
}

Reply FakeArk::poll(const RecordedRequest& request) {
    if (auto refused = refuse_key(request))
        return *refused;
    const std::string id = text::percent_decode(request.path.substr(kTaskPathPrefix.size()));
    std::lock_guard lock(mutex_);
    auto task = tasks_.find(id);
    if (task == tasks_.end())
        return ark_error(404, "ResourceNotFound", "task not found");
    polled_.push_back(id);
    // The default applies only while no script was set. A script set to an empty list stays empty,
    // and its replies carry just the id and model.
    const std::vector<json> steps = steps_.value_or(std::vector<json>{
        {{"status", "queued"}},
        {{"status", "running"}},
        {{"status", "succeeded"}, {"content", {{"video_url", video_url(id)}}}},
    });
    // With three steps, successive polls use indexes 0, 1, 2, 2. For an empty script the
    // subtraction wraps to the largest value, so the index must not be used without the emptiness
    // check below.
    const std::size_t step = std::min(task->second.polls++, steps.size() - 1);
    json reply = {{"id", id}, {"model", task->second.model}};
    if (!steps.empty())
        reply.update(steps[step]);
    return Reply::json(200, reply);
}

}  // namespace fakes
