/*
 * Converts asset records from and to JSON using the field list declared beside the type.
 */
#include "commands/assets/record.h"

namespace commands::assets {

Result<AssetRecord> asset_record_from_value(const json::Value& value) {
    return json::from_value<AssetRecord>(value);
}

std::string to_json_text(const AssetRecord& asset) {
    return json::to_compact(asset);
}

}  // namespace commands::assets
