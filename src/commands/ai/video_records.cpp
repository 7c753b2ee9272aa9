/*
 * Reads video requests and writes video replies as compact JSON, following the json_record
 * overloads declared beside the structs.
 */
#include "commands/ai/video_records.h"

namespace commands::ai {

Result<GenerateVideoRequestDto> read_generate_video_request(const json::Value& value) {
    return json::from_value<GenerateVideoRequestDto>(value);
}

std::string to_json_text(const GenerateVideoResultDto& result) {
    return json::to_compact(result);
}

std::string to_json_text(const VideoTaskStatusDto& status) {
    return json::to_compact(status);
}

}  // namespace commands::ai
