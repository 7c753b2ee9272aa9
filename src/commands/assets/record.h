// An asset of a project as the front end and the back end's own writers keep it: a type, a display
// name and a JSON document held as text (never parsed here), with two times set by the writer.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/record.h"
#include "core/result.h"

namespace commands::assets {

struct AssetRecord {
    std::string id;
    std::string project_id;
    std::string type;  // free text; the back end writes "voice_tone", "reference" and "video_segment"
    std::string name;
    std::string data_json;
    std::int64_t created_at = 0;  // milliseconds since 1970-01-01 UTC
    std::int64_t updated_at = 0;  // the listing order, newest first

    friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};

constexpr auto json_record(json::For<AssetRecord>) {
    using R = AssetRecord;
    return json::record<R>("AssetRecord", json::field("id", &R::id), json::field("projectId", &R::project_id),
                           json::field("type", &R::type), json::field("name", &R::name),
                           json::field("dataJson", &R::data_json), json::field("createdAt", &R::created_at),
                           json::field("updatedAt", &R::updated_at));
}

// The `asset` argument: an object with the seven keys, or an array of the seven values in field order.
Result<AssetRecord> asset_record_from_value(const json::Value& value);

// The reply form: a compact object with the seven keys in field order.
std::string to_json_text(const AssetRecord& asset);

}  // namespace commands::assets
