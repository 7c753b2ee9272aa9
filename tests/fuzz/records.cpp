// The strict JSON reader and the record readers built on it, in both forms, with the generic value
// converters the command argument readers apply, and the walk that collects a project's image references.
// A first byte below 0x10 picks the reader and the rest is its input; any other input goes whole to the
// JSON reader (so plain JSON files serve as seeds). A record that reads is written back and must read
// again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/project_state/image_refs.h"
#include "commands/project_state/record.h"
#include "commands/update/manifest.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/value_read.h"
#include "core/json/write.h"
#include "jimeng/params.h"
#include "jimeng/store_records.h"
#include "phone_pilot/cert/pilot_certificate.h"
#include "phone_pilot/mod/records.h"
#include "relay/capabilities.h"

namespace {

void fail_unless(bool holds) {
    if (!holds)
        std::abort();
}

// Both forms of one record type; whatever reads comes back whole from its own file form.
template <class T>
void read_record(std::string_view text) {
    auto from_text = json::from_text<T>(text);
    if (auto value = json::parse(text)) {
        auto from_value = json::from_value<T>(*value);
        if (from_value) {
            auto again = json::from_text<T>(json::to_pretty(*from_value));
            fail_unless(again.has_value() && json::to_compact(*again) == json::to_compact(*from_value));
        }
    }
    if (from_text) {
        auto again = json::from_text<T>(json::to_compact(*from_text));
        fail_unless(again.has_value() && json::to_compact(*again) == json::to_compact(*from_text));
    }
}

void convert_values(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return;
    auto convert = [](const json::Value& member) {
        (void)json::as_string(member);
        (void)json::as_i64(member);
        (void)json::as_u64(member);
        (void)json::as_u32(member);
        (void)json::as_u16(member);
        (void)json::as_u8(member);
        (void)json::as_f64(member);
        (void)json::as_bool(member);
        (void)json::as_bytes(member);
    };
    convert(*value);
    if (value->is_object() || value->is_array()) {
        for (const auto& member : *value)
            convert(member);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool picked = data[0] < 0x10;
    const std::string_view text(reinterpret_cast<const char*>(data) + (picked ? 1 : 0), size - (picked ? 1 : 0));
    namespace project = commands::project_state;
    switch (picked ? data[0] : 0) {
        case 0:
            if (auto value = json::parse(text)) {
                auto again = json::parse(json::to_pretty(*value));
                fail_unless(again.has_value() && *again == *value);
            }
            break;
        case 1: {
            auto file = project::deserialize_project_record(text);
            if (auto value = json::parse(text))
                (void)project::project_record_from_value(*value);
            if (file) {
                auto again = project::deserialize_project_record(project::serialize_project_json(*file));
                fail_unless(again.has_value() && *again == *file);
            }
            break;
        }
        case 2:
            (void)relay::read_protocol_capabilities(text);
            read_record<relay::ProtocolCapabilities>(text);
            break;
        case 3:
            read_record<jimeng::CanvasCreateParams>(text);
            read_record<jimeng::NodeCreateParams>(text);
            read_record<jimeng::NodeUpscaleParams>(text);
            read_record<jimeng::QuoteParams>(text);
            read_record<jimeng::ConfirmParams>(text);
            break;
        case 4:
            read_record<jimeng::RunParams>(text);
            read_record<jimeng::OperationGetParams>(text);
            read_record<jimeng::OperationWaitParams>(text);
            read_record<jimeng::ResourceUploadParams>(text);
            read_record<jimeng::ResourceDownloadParams>(text);
            break;
        case 5:
            read_record<jimeng::LedgerFile>(text);
            break;
        case 6:
            read_record<jimeng::CatalogFile>(text);
            read_record<jimeng::InstalledMeta>(text);
            break;
        case 7:
            read_record<phone_pilot::FrameIn>(text);
            read_record<phone_pilot::RecordingActionIn>(text);
            break;
        case 8:
            read_record<phone_pilot::CertMeta>(text);
            break;
        case 9:
            read_record<commands::update::UpdateManifest>(text);
            break;
        case 10:
            convert_values(text);
            break;
        default: {
            // The canvas and the history, split at the first NUL (or halfway).
            auto split = text.find('\0');
            if (split == std::string_view::npos)
                split = text.size() / 2;
            (void)project::collect_project_image_refs(text.substr(0, split),
                                                      text.substr(std::min(split + 1, text.size())));
            break;
        }
    }
    return 0;
}
