// The records that ten Jimeng commands read their "params" argument into. Reading checks JSON types and
// presence only; texts arrive untrimmed and an empty text counts as given. The commands and the
// argument builders judge the values.
//
// Optional members are declared with field_or_default so that the array form may end before them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace jimeng {

using PassThroughFlags = std::map<std::string, json::Value>;

// The name is the one thing the sender has to supply; without a project identifier, project_id
// stays empty rather than becoming an empty text.
struct CanvasCreateParams {
    std::string name;
    std::optional<std::string> project_id;
};

struct NodeCreateParams {
    std::string kind;
    std::optional<std::string> project_id;
    std::optional<std::string> node_id;
    std::optional<std::string> title;
    // A std::map, so a walk over the flags goes in key order, not in the order sent; the values
    // stay JSON of whatever type came in.
    PassThroughFlags flags;
};

struct NodeUpscaleParams {
    std::string node_id;
    // A missing list and an empty one look the same after reading.
    std::vector<std::string> submit_ids;
    std::optional<std::string> mode;
    std::optional<std::string> resolution;
    // Signed, like credit_ceiling below, so a negative number can be held here and is left for
    // later code to judge.
    std::optional<std::int64_t> detail;
    std::optional<std::string> project_id;
    std::optional<std::string> credit_token;
    std::optional<std::int64_t> credit_ceiling;
    std::optional<std::uint64_t> timeout_secs;
    std::optional<std::uint64_t> interval_secs;
    // Three states: absent, false and true, so an explicit false can be told from no choice.
    std::optional<bool> wait;
};

struct QuoteParams {
    std::optional<std::string> project_id;
    // Must be present, but an empty list satisfies the reading.
    std::vector<std::string> node_ids;
};

struct ConfirmParams {
    std::optional<std::string> project_id;
    std::vector<std::string> node_ids;
    // The key is required, so this 0 is only the value before reading; a ceiling of 0 has to be
    // sent as such.
    std::int64_t credit_ceiling = 0;
    std::vector<std::string> submit_ids;
};

// Feeds two places: node_run_call builds the tool's arguments from it and new_run_record the
// ledger record. A plain submit_id makes a missing identifier and a blank one the same case, since
// node_run_call trims before it tests for empty.
struct RunParams {
    std::string submit_id;  // empty when not given: the command draws a new one
    std::string node_id;
    std::optional<std::string> project_id;
    // Goes to the tool as "--credit-token"; new_run_record does not copy it into the ledger.
    std::optional<std::string> credit_token;
    // This and the title go into the ledger record only; node_run_call passes neither to the tool.
    std::optional<std::string> node_type;
    std::optional<std::string> title;
};

struct OperationGetParams {
    // Trimmed by operation_get_call, and refused there when blank or option-like; the trimmed text
    // is also the ledger key.
    std::string submit_id;
    std::optional<std::string> project_id;
};

struct OperationWaitParams {
    std::string submit_id;
    std::optional<std::string> project_id;
    // In seconds. operation_wait_call bounds it through clamp_wait with 600 and 3600, then gives
    // the tool run that value plus kWaitMarginSecs, so the tool's own wait can end first.
    std::optional<std::uint64_t> timeout_secs;
    std::optional<std::uint64_t> interval_secs;
};

// The reading accepts file and source_url together, or neither of them; build_resource_upload_args
// receives the whole record and has to settle such cases.
struct ResourceUploadParams {
    std::optional<std::string> file;
    std::optional<std::string> source_url;
    std::optional<std::string> type;
    // Required here, while the other records with a project identifier leave it optional or, as in
    // canvas creation, may go without it.
    std::string project_id;
    std::optional<std::string> resource_id;
    std::optional<std::string> name;
    std::optional<std::string> import_kind;
};

struct ResourceDownloadParams {
    std::string resource_id;
    std::optional<std::string> project_id;
    // Not given: the downloads folder is used. An existing folder is watched for the arriving
    // file; any other path is handed to the tool and the reply's path is null.
    std::optional<std::string> output_path;
};

// clang-format off
constexpr auto json_record(json::For<CanvasCreateParams>) {
    using R = CanvasCreateParams;
    // Field order matters as well as the key names, because the array form goes by position:
    // ["Board"] is enough, and ["Board", "p1"] also gives the project.
    return json::record<R>("CanvasCreateParams",
        json::field("name", &R::name),
        json::field_or_default("projectId", &R::project_id));
}

constexpr auto json_record(json::For<NodeCreateParams>) {
    using R = NodeCreateParams;
    return json::record<R>("NodeCreateParams",
        json::field("kind", &R::kind),
        json::field_or_default("projectId", &R::project_id),
        json::field_or_default("nodeId", &R::node_id),
        json::field_or_default("title", &R::title),
        json::field_or_default("flags", &R::flags));
}

constexpr auto json_record(json::For<NodeUpscaleParams>) {
    using R = NodeUpscaleParams;
    return json::record<R>("NodeUpscaleParams",
        json::field("nodeId", &R::node_id),
        json::field_or_default("submitIds", &R::submit_ids),
        json::field_or_default("mode", &R::mode),
        json::field_or_default("resolution", &R::resolution),
        json::field_or_default("detail", &R::detail),
        json::field_or_default("projectId", &R::project_id),
        json::field_or_default("creditToken", &R::credit_token),
        json::field_or_default("creditCeiling", &R::credit_ceiling),
        json::field_or_default("timeoutSecs", &R::timeout_secs),
        json::field_or_default("intervalSecs", &R::interval_secs),
        json::field_or_default("wait", &R::wait));
}

constexpr auto json_record(json::For<QuoteParams>) {
    using R = QuoteParams;
    // The required nodeIds stands second, so the array form cannot end early and must fill the
    // project's place too.
    return json::record<R>("QuoteParams",
        json::field_or_default("projectId", &R::project_id),
        json::field("nodeIds", &R::node_ids));
}

constexpr auto json_record(json::For<ConfirmParams>) {
    using R = ConfirmParams;
    // creditCeiling is the last required field, so only submitIds can be left off the end of the
    // array form.
    return json::record<R>("ConfirmParams",
        json::field_or_default("projectId", &R::project_id),
        json::field("nodeIds", &R::node_ids),
        json::field("creditCeiling", &R::credit_ceiling),
        json::field_or_default("submitIds", &R::submit_ids));
}

constexpr auto json_record(json::For<RunParams>) {
    using R = RunParams;
    // submitId may be missing in the object form, but the array form must fill its place to reach
    // nodeId: ["", "n1"] gives an empty identifier, which node_run_call replaces with a new one.
    return json::record<R>("RunParams",
        json::field_or_default("submitId", &R::submit_id),
        json::field("nodeId", &R::node_id),
        json::field_or_default("projectId", &R::project_id),
        json::field_or_default("creditToken", &R::credit_token),
        json::field_or_default("nodeType", &R::node_type),
        json::field_or_default("title", &R::title));
}

constexpr auto json_record(json::For<OperationGetParams>) {
    using R = OperationGetParams;
    return json::record<R>("OperationGetParams",
        json::field("submitId", &R::submit_id),
        json::field_or_default("projectId", &R::project_id));
}

constexpr auto json_record(json::For<OperationWaitParams>) {
    using R = OperationWaitParams;
    return json::record<R>("OperationWaitParams",
        json::field("submitId", &R::submit_id),
        json::field_or_default("projectId", &R::project_id),
        json::field_or_default("timeoutSecs", &R::timeout_secs),
        json::field_or_default("intervalSecs", &R::interval_secs));
}

constexpr auto json_record(json::For<ResourceUploadParams>) {
    using R = ResourceUploadParams;
    // projectId is fourth and required, so an array form has to fill the three places before it.
    return json::record<R>("ResourceUploadParams",
        json::field_or_default("file", &R::file),
        json::field_or_default("sourceUrl", &R::source_url),
        json::field_or_default("type", &R::type),
        json::field("projectId", &R::project_id),
        json::field_or_default("resourceId", &R::resource_id),
        json::field_or_default("name", &R::name),
        json::field_or_default("importKind", &R::import_kind));
}

constexpr auto json_record(json::For<ResourceDownloadParams>) {
    using R = ResourceDownloadParams;
    return json::record<R>("ResourceDownloadParams",
        json::field("resourceId", &R::resource_id),
        json::field_or_default("projectId", &R::project_id),
        json::field_or_default("outputPath", &R::output_path));
}
// clang-format on

}  // namespace jimeng
