/*
 * Converts text requests, usage queries and chunk events between JSON and records. Keys, field
 * order and the treatment of absent values come from the json_record overloads beside the structs,
 * so a format change belongs there.
 */
#include "commands/ai/text_records.h"

namespace commands::ai {

Result<GenerateTextRequestDto> read_generate_text_request(const json::Value& value) {
    return json::from_value<GenerateTextRequestDto>(value);
}

Result<UsageQueryParams> read_usage_query_params(const json::Value& value) {
    return json::from_value<UsageQueryParams>(value);
}

json::Value serialize_generate_text_request_dto(const GenerateTextRequestDto& request) {
    return json::to_value(request);
}

json::Value serialize_usage_query_params(const UsageQueryParams& params) {
    return json::to_value(params);
}

std::string text_chunk_event_json(const TextChunkEvent& event) {
    return json::to_compact(event);
}

}  // namespace commands::ai
