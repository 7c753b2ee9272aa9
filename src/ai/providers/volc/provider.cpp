/*
 * Runs video generation as a remote task: one POST creates it, and GETs by its identifier follow
 * it until it ends. Each of these requests copies the key under a short lock and then works
 * without it, so a key change takes effect from the next request on. poll_task translates the
 * vendor's status words into pending, succeeded or failed. generate joins the two steps into one
 * blocking call with a pause before each poll and a time limit, while other callers can submit and
 * poll on their own.
 */
#include "ai/providers/volc/provider.h"

#include <fmt/format.h>

#include "ai/providers/volc/create_task.h"
#include "ai/reply_limits.h"
#include "core/log.h"
#include "core/text.h"

namespace ai {

namespace {

// "None", or "Some(\"...\")" with the text's quotes and backslashes escaped.
std::string debug_optional(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", text::debug_quote(*text)) : std::string("None");
}

// Both the create and the poll request pass through here, so neither reads a reply without a size
// limit.
http::Request bounded(http::Request request) {
    request.max_body_bytes = kMaxReplyBytes;
    request.max_error_body_bytes = kMaxErrorReplyBytes;
    return request;
}

}  // namespace

// The clock in timing is a plain pointer that is not owned; when it is set, it must outlive the
// provider.
VolcProvider::VolcProvider(std::string base_url, Timing timing, http::Client client)
    : base_url_(std::move(base_url)), timing_(timing), client_(std::move(client)) {}

// A bare "doubao-seedance" name is accepted too; resolve_model sends it unchanged, while a "volc/"
// name loses its prefix.
bool VolcProvider::supports_model(std::string_view model) const {
    return model.starts_with("volc/") || model.starts_with("doubao-seedance");
}

// The lock covers only the assignment, so this does not wait for requests under way. A request
// that has already copied the old key finishes with it.
AiResult<void> VolcProvider::set_api_key(std::string key) {
    std::lock_guard lock(key_mutex_);
    api_key_ = std::move(key);
    return {};
}

AiResult<std::string> VolcProvider::current_key() {
    std::optional<std::string> key;
    {
        // The inner scope releases the lock before the logging and the return, so it is never held
        // during network traffic.
        std::lock_guard lock(key_mutex_);
        key = api_key_;
    }
    if (!key) {
        LOG_INFO(volc::kLogTarget, "[Volc] ERROR: API key not set");
        return std::unexpected(AiError::invalid_request("Missing API key for volc"));
    }
    return std::move(*key);
}

AiResult<SubmittedTask> VolcProvider::submit_task(ProviderRequest request) {
    LOG_INFO(volc::kLogTarget, "[Volc] submit_task called, model: {}", request.model);
    // TRY returns the error to the caller at once, so without a key nothing is built or sent.
    const std::string key = TRY(current_key());
    // Only the length: no part of a key ever reaches the log.
    LOG_INFO(volc::kLogTarget, "[Volc] Using API key length: {} chars", key.size());

    const auto body = volc::build_create_task_request(request);
    LOG_INFO(volc::kLogTarget, "[Volc] Request body: {}", json::to_pretty(body));
    const std::string url = fmt::format("{}/contents/generations/tasks", base_url_);
    LOG_INFO(volc::kLogTarget, "[Volc] Sending create task request to {}", url);

    auto http_request = bounded(http::Request::post(url, json::to_compact(body), "application/json"));
    http_request.headers.add("Authorization", fmt::format("Bearer {}", key));
    auto response = client_.send(http_request);
    // A transport failure is reported as a provider error with its message, the same kind as a bad
    // status or an unreadable reply.
    if (!response) {
        LOG_INFO(volc::kLogTarget, "[Volc] Request failed: {}", response.error().message);
        return std::unexpected(AiError::provider(fmt::format("Request failed: {}", response.error().message)));
    }
    if (!response->success()) {
        const std::string text = response->decoded_text();
        LOG_INFO(volc::kLogTarget, "[Volc] API request failed: {} - {}", response->status, text);
        return std::unexpected(AiError::provider(fmt::format("API request failed: {} - {}", response->status, text)));
    }
    auto created = json::from_text<volc::CreateTaskResponse>(response->text());
    if (!created) {
        LOG_INFO(volc::kLogTarget, "[Volc] Failed to parse response: {}", created.error());
        return std::unexpected(AiError::provider(fmt::format("Failed to parse response: {}", created.error())));
    }
    // Logged before the return below moves the identifier out of the reply.
    LOG_INFO(volc::kLogTarget, "[Volc] ✅ Task created successfully, task_id = {}", created->id);
    return SubmittedTask{.task_id = std::move(created->id), .metadata = std::nullopt};
}

// An error result means that the poll itself went wrong. A task that ended badly is a successful
// poll whose state is failed, so callers have to look at both.
AiResult<TaskPollResult> VolcProvider::poll_task(std::string task_id, std::optional<json::Value>) {
    LOG_INFO(volc::kLogTarget, "[Volc] Polling task: {}", task_id);
    const std::string key = TRY(current_key());
    // The identifier is one path segment whatever it holds.
    const std::string url =
        fmt::format("{}/contents/generations/tasks/{}", base_url_, text::percent_encode_component(task_id));
    auto http_request = bounded(http::Request::get(url));
    http_request.headers.add("Authorization", fmt::format("Bearer {}", key));
    auto response = client_.send(http_request);
    if (!response) {
        LOG_INFO(volc::kLogTarget, "[Volc] Poll request failed: {}", response.error().message);
        return std::unexpected(AiError::provider(fmt::format("Poll request failed: {}", response.error().message)));
    }
    if (!response->success()) {
        const std::string text = response->decoded_text();
        LOG_INFO(volc::kLogTarget, "[Volc] Poll request failed: {} - {}", response->status, text);
        return std::unexpected(AiError::provider(fmt::format("Poll request failed: {} - {}", response->status, text)));
    }
    auto reply = json::from_text<volc::GetTaskResponse>(response->text());
    if (!reply) {
        LOG_INFO(volc::kLogTarget, "[Volc] Failed to parse poll response: {}", reply.error());
        return std::unexpected(AiError::provider(fmt::format("Failed to parse poll response: {}", reply.error())));
    }
    // A reference into the reply. The moves further down take only from content and error, so it
    // stays valid to the end.
    const std::string& status = reply->status;
    LOG_INFO(volc::kLogTarget, "[Volc] Task {} current status: {}", task_id, status);
    if (status == "queued" || status == "running") {
        LOG_INFO(volc::kLogTarget, "[Volc] Task still processing, waiting...");
        return TaskPollResult::pending();
    }
    if (status == "succeeded") {
        // The content is optional in the record, so a task reported as succeeded without it
        // becomes an error here instead of a null dereference.
        if (!reply->content) {
            LOG_INFO(volc::kLogTarget, "[Volc] ERROR: No content in successful response");
            return std::unexpected(AiError::provider("No content in successful response"));
        }
        auto& output = *reply->content;
        // The log line must come before the moves in the return, or it would print emptied
        // strings.
        LOG_INFO(volc::kLogTarget, "[Volc] ✅ Task {} succeeded, video_url = {}, last_frame_url = {}", task_id,
                 output.video_url, debug_optional(output.last_frame_url));
        return TaskPollResult::succeeded(ProviderResponse{.content = std::move(output.video_url),
                                                          .last_frame_url = std::move(output.last_frame_url)});
    }
    if (status == "failed") {
        std::string why = reply->error ? std::move(reply->error->message) : std::string("Unknown error");
        LOG_INFO(volc::kLogTarget, "[Volc] ❌ Task {} failed: {}", task_id, why);
        return TaskPollResult::failed(std::move(why));
    }
    if (status == "cancelled" || status == "expired") {
        LOG_INFO(volc::kLogTarget, "[Volc] ⏱️ Task {} {}", task_id, status);
        // The status word itself becomes the reason, as in "Task expired".
        return TaskPollResult::failed(fmt::format("Task {}", status));
    }
    LOG_INFO(volc::kLogTarget, "[Volc] Unknown task state: {}", status);
    // A caller that polls on its own gets pending for as long as such a state lasts; only generate
    // puts a limit on it.
    return TaskPollResult::pending();
}

AiResult<ProviderResponse> VolcProvider::generate(ProviderRequest request) {
    const core::Clock& clock = timing_.clock ? *timing_.clock : core::system_clock();
    const SubmittedTask task = TRY(submit_task(std::move(request)));
    // Taken after the submission, so the time spent creating the task does not count towards the
    // limit. The steady clock is not moved by changes to the system time.
    const auto submitted_at = clock.steady_now();
    while (true) {
        // Sleeping first means that even a task that ends at once is seen only after one full
        // interval.
        clock.sleep_for(timing_.poll_interval);
        // One failed poll ends the generation through TRY; there is no second attempt.
        auto result = TRY(poll_task(task.task_id, task.metadata));
        switch (result.state) {
            case TaskPollResult::State::Succeeded:
                return std::move(result.response);
            case TaskPollResult::State::Failed:
                return std::unexpected(AiError::task_failed(std::move(result.failure)));
            case TaskPollResult::State::Pending:
                // Leaves only the switch; control goes on to the limit test and then round the
                // loop.
                break;
        }
        // An unknown state reads as pending, so without a limit a task the vendor never ends would hold
        // this generation forever.
        if (clock.steady_now() - submitted_at >= timing_.generation_limit) {
            // The cast cuts off fractions: a limit of 1500 ms is reported as 1 second.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timing_.generation_limit).count();
            LOG_INFO(volc::kLogTarget, "[Volc] ERROR: Task {} did not finish within {} seconds, polling stopped",
                     task.task_id, seconds);
            return std::unexpected(
                AiError::provider(fmt::format("Task {} did not finish within {} seconds", task.task_id, seconds)));
        }
    }
}

// Timing is filled by position: interval, limit, clock. The first two members have the same type,
// so their order here matters.
std::shared_ptr<VolcProvider> new_volc_provider(const ProviderSettings& settings) {
    return std::make_shared<VolcProvider>(
        settings.ark_base_url,
        VolcProvider::Timing{settings.ark_poll_interval, settings.ark_generation_limit, settings.clock});
}

}  // namespace ai
