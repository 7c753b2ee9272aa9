// The records of relay text generation and usage-log queries as the front end sends them (snake_case
// keys, or an array of the fields in order), and the payload of the "ai-text-chunk" event.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"

namespace commands::ai {

struct GenerateTextRequestDto {
    std::string prompt;
    std::string model;
    std::optional<std::string> system_prompt;
    std::optional<std::vector<json::Value>> messages;
    std::optional<double> temperature;
    std::optional<std::uint32_t> max_tokens;
    std::optional<double> top_p;
    std::optional<std::map<std::string, json::Value>> extra_params;
};

constexpr auto json_record(json::For<GenerateTextRequestDto>) {
    using G = GenerateTextRequestDto;
    return json::record<G>("GenerateTextRequestDto", json::field("prompt", &G::prompt), json::field("model", &G::model),
                           json::field("system_prompt", &G::system_prompt), json::field("messages", &G::messages),
                           json::field("temperature", &G::temperature), json::field("max_tokens", &G::max_tokens),
                           json::field("top_p", &G::top_p), json::field("extra_params", &G::extra_params));
}

struct UsageQueryParams {
    std::optional<std::uint32_t> p;
    std::optional<std::uint32_t> page_size;
    std::optional<std::string> status;
    std::optional<std::string> channel;
    std::optional<std::string> model_name;
    std::optional<std::string> token_name;
    std::optional<std::int64_t> start_timestamp;
    std::optional<std::int64_t> end_timestamp;
};

// The relay reads an absent filter as "any", so absent fields are left out rather than sent as null.
constexpr auto json_record(json::For<UsageQueryParams>) {
    using U = UsageQueryParams;
    return json::record<U>("UsageQueryParams", json::field("p", &U::p).omit_when_absent(),
                           json::field("page_size", &U::page_size).omit_when_absent(),
                           json::field("status", &U::status).omit_when_absent(),
                           json::field("channel", &U::channel).omit_when_absent(),
                           json::field("model_name", &U::model_name).omit_when_absent(),
                           json::field("token_name", &U::token_name).omit_when_absent(),
                           json::field("start_timestamp", &U::start_timestamp).omit_when_absent(),
                           json::field("end_timestamp", &U::end_timestamp).omit_when_absent());
}

struct TextChunkEvent {
    std::string job_id;
    std::string chunk;
};

constexpr auto json_record(json::For<TextChunkEvent>) {
    return json::record<TextChunkEvent>("TextChunkEvent", json::field("job_id", &TextChunkEvent::job_id),
                                        json::field("chunk", &TextChunkEvent::chunk));
}

// Command-argument readers (object or array form).
Result<GenerateTextRequestDto> read_generate_text_request(const json::Value& value);
Result<UsageQueryParams> read_usage_query_params(const json::Value& value);

// All eight keys, absent fields as null.
json::Value serialize_generate_text_request_dto(const GenerateTextRequestDto& request);
// Only the present fields.
json::Value serialize_usage_query_params(const UsageQueryParams& params);
// {"job_id": ..., "chunk": ...} in that order.
std::string text_chunk_event_json(const TextChunkEvent& event);

}  // namespace commands::ai
