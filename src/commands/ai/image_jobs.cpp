/*
 * Submits image jobs and brings their stored rows up to date. Submitting waits for the image
 * itself and then records a job that has already succeeded. Refreshing loads the row, returns a
 * final one at once, fails one that cannot be asked about and polls the provider for the rest. A
 * new final status is written to the table before it is replied, so a failed write surfaces as an
 * error and not as a status the table does not hold.
 */
#include "commands/ai/image_jobs.h"

#include <cstdint>
#include <span>
#include <vector>

#include "commands/ai/log_target.h"
#include "core/json/parse.h"
#include "core/log.h"
#include "core/random.h"
#include "core/uuid.h"

namespace commands::ai {
namespace {

// The span has a fixed extent of 16, so the number of bytes requested must match it.
std::string new_job_id() {
    auto random = core::random_bytes(16);
    return format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16));
}

bool is_final(std::string_view status) {
    return status == "succeeded" || status == "failed";
}

// Stores the job as failed with `why` and no result. A row settled without asking its provider is
// replied with the result as it was read; a failure the provider reported has none.
Result<ImageJobStatusDto> store_failure(const StoreFolders& folders, const GenerationJobRecord& job, std::string why,
                                        std::optional<std::string> reply_result) {
    // The update comes first because the reply below moves `why` away.
    TRY(update_generation_job_status(folders, job.job_id, "failed", std::nullopt, why));
    return ImageJobStatusDto{job.job_id, "failed", std::move(reply_result), std::move(why)};
}

// Metadata that is missing or not JSON is polled without.
std::optional<json::Value> task_metadata(const GenerationJobRecord& job) {
    if (!job.external_task_meta_json)
        return std::nullopt;
    auto parsed = json::parse(*job.external_task_meta_json);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

Result<ImageJobStatusDto> poll_job(const StoreFolders& folders, ::ai::AiProvider& provider,
                                   const GenerationJobRecord& job) {
    // The task id is dereferenced without a test, so the caller must rule out an absent one, as
    // refresh_generation_job does.
    auto polled = provider.poll_task(*job.external_task_id, task_metadata(job));
    if (!polled) {
        // TaskFailed settles the job for good; any other error kind leaves it open to a later
        // poll.
        if (polled.error().kind == ::ai::AiErrorKind::TaskFailed)
            return store_failure(folders, job, polled.error().text, std::nullopt);
        // The row stays as it was, so the front end can ask again.
        return ImageJobStatusDto{job.job_id, "running", std::nullopt, polled.error().message()};
    }
    switch (polled->state) {
        case ::ai::TaskPollResult::State::Pending:
            // Only a sign of life; the job is unchanged whether or not it is stored.
            (void)touch_generation_job(folders, job.job_id);
            return job_status_dto_from_record(job);
        case ::ai::TaskPollResult::State::Succeeded: {
            std::string result = std::move(polled->response.content);
            TRY(update_generation_job_status(folders, job.job_id, "succeeded", result, std::nullopt));
            return ImageJobStatusDto{job.job_id, "succeeded", std::move(result), std::nullopt};
        }
        case ::ai::TaskPollResult::State::Failed:
            return store_failure(folders, job, std::move(polled->failure), std::nullopt);
    }
    // Each case above returns, so this serves a state value that none of them names.
    return job_status_dto_from_record(job);
}

}  // namespace

Result<ImageJobSubmitResultDto> submit_generate_image_job(const fw::AppHandle& app, const GenerateRequestDto& request) {
    LOG_INFO(kLogTarget, "Submitting generation job with model: {}", request.model);
    // A failed generation returns here, before a job exists, and so leaves no row behind.
    std::string image = TRY(generate_image(app, request));
    GenerationJobRecord job{
        .job_id = new_job_id(),
        .provider_id = "relay",
        .status = "succeeded",
        .resumable = true,
        .result = image,
    };
    // The image already exists, so a failed insert does not fail the command: the reply carries
    // the image and the error text, but no job id, since there is no row to ask for.
    if (auto written = insert_generation_job(project_state::store_folders(app), job); !written)
        return ImageJobSubmitResultDto{std::nullopt, std::move(image), std::move(written.error())};
    return ImageJobSubmitResultDto{std::move(job.job_id), std::move(image), std::nullopt};
}

Result<ImageJobStatusDto> refresh_generation_job(const StoreFolders& folders, const ::ai::ProviderRegistry& registry,
                                                 const std::string& job_id) {
    auto found = TRY(load_generation_job(folders, job_id));
    if (!found)
        return ImageJobStatusDto{job_id, "not_found", std::nullopt, "job not found"};
    const GenerationJobRecord& job = *found;
    if (is_final(job.status))
        return job_status_dto_from_record(job);
    // Final rows have returned by now, so an unfinished job that cannot be resumed is settled as
    // failed at its first refresh.
    if (!job.resumable)
        return store_failure(folders, job, "job interrupted by app restart", job.result);
    auto provider = registry.provider(job.provider_id);
    // Unlike the checks around it, this one returns an error and leaves the row alone, so the job
    // can still be polled once its provider is registered.
    if (!provider)
        return std::unexpected("Provider not found for job: " + job.provider_id);
    if (!job.external_task_id)
        return store_failure(folders, job, "missing external task id", job.result);
    return poll_job(folders, *provider, job);
}

Result<ImageJobStatusDto> get_generate_image_job(const fw::AppHandle& app,
                                                 const std::shared_ptr<::ai::AiProviders>& providers,
                                                 const std::string& job_id) {
    return refresh_generation_job(project_state::store_folders(app), providers->registry(), job_id);
}

}  // namespace commands::ai
