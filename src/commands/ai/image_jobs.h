// Image generation as a recorded job: submitting generates the image through the relay and stores the
// outcome in the generation-job table; getting reads a job back, settling or refreshing a row that is
// still in progress by asking its provider when the row says it can.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ai/registry.h"
#include "commands/ai/generation_jobs.h"
#include "commands/ai/image_generation.h"
#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// The reply of a submission: the image is returned even when its row could not be written, with
// job_id null and the write's error text in record_error.
struct ImageJobSubmitResultDto {
    std::optional<std::string> job_id;
    std::string image_source;
    std::optional<std::string> record_error;
};

constexpr auto json_record(json::For<ImageJobSubmitResultDto>) {
    using D = ImageJobSubmitResultDto;
    return json::record<D>("ImageJobSubmitResultDto", json::field("job_id", &D::job_id),
                           json::field("image_source", &D::image_source),
                           json::field("record_error", &D::record_error));
}
inline std::string to_json_text(const ImageJobSubmitResultDto& result) {
    return json::to_compact(result);
}

// The texts of generate_image when no image comes back; nothing is written then.
Result<ImageJobSubmitResultDto> submit_generate_image_job(const fw::AppHandle& app, const GenerateRequestDto& request);

// The job's status: "not_found" for an unknown id; a final row as stored; a row in progress settled as
// failed when it cannot be resumed or has no task id, else refreshed from its provider's poll ("running"
// with the provider's error text when the poll itself failed, the row left as it was). Fails with the
// table's texts or "Provider not found for job: {provider id}".
Result<ImageJobStatusDto> refresh_generation_job(const StoreFolders& folders, const ::ai::ProviderRegistry& registry,
                                                 const std::string& job_id);

Result<ImageJobStatusDto> get_generate_image_job(const fw::AppHandle& app,
                                                 const std::shared_ptr<::ai::AiProviders>& providers,
                                                 const std::string& job_id);

}  // namespace commands::ai
