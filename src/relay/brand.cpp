/*
 * Settles the brand identifier by trying sources in turn, where a source that is blank after
 * trimming counts as absent, so the result is never blank. `resolve_brand_id_from` does the work
 * for given sources, and `resolve_brand_id` keeps its answer for the build's own sources.
 */
#include "relay/brand.h"

#include "core/json/parse.h"

#include "core/log.h"
#include "core/text.h"

namespace relay {
namespace {

constexpr std::string_view kBrandLogTarget = "app_lib::relay::brand";

}  // namespace

std::string resolve_brand_id_from(const BrandSources& sources) {
    std::string_view built = text::trim(sources.build_setting);
    if (!built.empty()) {
        LOG_INFO(kBrandLogTarget, "品牌标识（构建期注入）: {}", built);
        return std::string(built);
    }
    LOG_WARN(kBrandLogTarget, "TARNIS_BRAND_ID 是空值，回退到 brand.json 里的品牌标识");

    auto parsed = json::parse(sources.brand_json);
    if (!parsed) {
        LOG_ERROR(kBrandLogTarget, "brand.json 解析失败，品牌标识用兜底值: {}", parsed.error());
        return std::string(kDefaultBrandId);
    }
    const json::Value& brand = *parsed;
    if (brand.is_object()) {
        auto it = brand.find("brand_id");
        if (it != brand.end() && it->is_string()) {
            const auto& written = it->get_ref<const std::string&>();
            // " acme " yields "acme", while text made only of blanks falls through to the default.
            std::string_view trimmed = text::trim(written);
            if (!trimmed.empty()) {
                LOG_INFO(kBrandLogTarget, "品牌标识（编译期）: {}", written);
                return std::string(trimmed);
            }
        }
    }
    LOG_WARN(kBrandLogTarget, "brand.json 里没有 {}，品牌标识用兜底值 {}", "brand_id", kDefaultBrandId);
    return std::string(kDefaultBrandId);
}

std::string resolve_brand_id() {
    // The empty braces give a BrandSources with its default members, the values fixed by the
    // build.
    static const std::string brand_id = resolve_brand_id_from({});
    return brand_id;
}

}  // namespace relay
