/*
 * Builds the body that starts a video task from a provider request. The requested reference mode
 * is first checked against the number of images, and the resulting mode then decides the role of
 * each image; videos and audios have fixed roles. Parts are appended in a set order: prompt,
 * images, videos, audios. Options that the request lacks, or holds with the wrong JSON type, stay
 * absent in the body.
 */
#include "ai/providers/volc/create_task.h"

#include "core/log.h"

namespace ai::volc {
namespace {

// An absent list and an empty one both count as 0.
std::size_t count_of(const std::optional<std::vector<std::string>>& list) {
    return list ? list->size() : 0;
}

// The requested reference mode: a text under "reference_mode", else "auto".
std::string requested_mode(const ProviderRequest& request) {
    if (request.extra_params) {
        auto found = request.extra_params->find("reference_mode");
        if (found != request.extra_params->end() && found->second.is_string())
            return found->second.get<std::string>();
    }
    return "auto";
}

// A JSON boolean under `key`; any other kind of value counts as absent.
std::optional<bool> extra_bool(const ProviderRequest& request, std::string_view key) {
    if (!request.extra_params)
        return std::nullopt;
    auto found = request.extra_params->find(std::string(key));
    if (found == request.extra_params->end() || !found->second.is_boolean())
        return std::nullopt;
    return found->second.get<bool>();
}

// Fills exactly one of the three URL members, the one that matches the type. A type other than
// "image_url" or "video_url" lands in audio_url, so a new kind of media needs its own branch.
ContentPart media_part(std::string_view type, std::string url, std::string_view role) {
    ContentPart part{.type = std::string(type), .role = std::string(role)};
    MediaUrl media{std::move(url)};
    if (type == "image_url")
        part.image_url = std::move(media);
    else if (type == "video_url")
        part.video_url = std::move(media);
    else
        part.audio_url = std::move(media);
    return part;
}

}  // namespace

// Removes one prefix at most: "volc/abc" becomes "abc", "volc/volc/abc" becomes "volc/abc", and a
// name without the prefix is returned as it is.
std::string resolve_model(std::string_view model) {
    constexpr std::string_view kPrefix = "volc/";
    return std::string(model.starts_with(kPrefix) ? model.substr(kPrefix.size()) : model);
}

// Falling back to "auto" does not drop images, it only lets their number decide the roles.
// "first_frame" with 2 images becomes "auto", and image_role then makes them first and last frame;
// "first_last_frame" with 3 becomes "auto", and all three turn into reference images.
std::string effective_reference_mode(std::string_view requested, std::size_t image_count) {
    auto mismatch = [&] {
        LOG_WARN(kLogTarget, "[Volc] reference_mode={} 与参考图张数 {} 不匹配，回退 auto", requested, image_count);
        return std::string("auto");
    };
    if (requested == "first_last_frame")
        return image_count == 2 ? std::string(requested) : mismatch();
    if (requested == "first_frame")
        return image_count == 1 ? std::string(requested) : mismatch();
    if (requested == "reference")
        return "reference";
    return "auto";
}

std::string_view image_role(std::string_view mode, std::size_t index, std::size_t image_count, bool other_references) {
    // Expects a mode that has passed effective_reference_mode, which guarantees two images here:
    // index 0 is the first frame and index 1 the last.
    if (mode == "first_last_frame")
        return index == 1 ? "last_frame" : "first_frame";
    if (mode == "first_frame")
        return "first_frame";
    // Reached only when no frame mode applies, so an explicit frame mode keeps its roles even
    // beside videos or audios. Under "auto", two images alone are frames, but the same two with
    // one audio are both reference images.
    if (mode == "reference" || image_count >= 3 || other_references)
        return "reference_image";
    // "auto" with one or two images and nothing else: the images are the video's first and last frames.
    return image_count == 2 && index == 1 ? "last_frame" : "first_frame";
}

CreateTaskRequest build_create_task_request(const ProviderRequest& request) {
    CreateTaskRequest body;
    body.model = resolve_model(request.model);
    LOG_INFO(kLogTarget, "[Volc] Model resolved: {}", body.model);

    if (!request.prompt.empty()) {
        LOG_INFO(kLogTarget, "[Volc] Adding prompt: {} chars", request.prompt.size());
        body.content.push_back({.type = "text", .text = request.prompt});
    }
    const std::size_t images = count_of(request.reference_images);
    const std::size_t videos = count_of(request.reference_videos);
    const std::size_t audios = count_of(request.reference_audios);
    LOG_INFO(kLogTarget, "[Volc] Input: {} reference images, {} reference videos, {} reference audios", images, videos,
             audios);

    // A list that is present but empty still has its mode resolved and logged, then adds no parts.
    // A frame mode warns in that case, since 0 images match neither of them.
    if (request.reference_images) {
        const std::string requested = requested_mode(request);
        const std::string mode = effective_reference_mode(requested, images);
        LOG_INFO(kLogTarget, "[Volc] reference_mode={} → effective={}", requested, mode);
        const bool other_references = videos > 0 || audios > 0;
        for (std::size_t i = 0; i < images; ++i) {
            body.content.push_back(
                media_part("image_url", (*request.reference_images)[i], image_role(mode, i, images, other_references)));
        }
    }
    if (request.reference_videos) {
        for (const auto& video : *request.reference_videos)
            body.content.push_back(media_part("video_url", video, "reference_video"));
    }
    if (request.reference_audios) {
        for (const auto& audio : *request.reference_audios)
            body.content.push_back(media_part("audio_url", audio, "reference_audio"));
    }

    if (request.extra_params && !request.extra_params->empty()) {
        body.generate_audio = extra_bool(request, "generate_audio");
        body.watermark = extra_bool(request, "watermark");
        body.return_last_frame = extra_bool(request, "return_last_frame");
    }
    // Copied as they are, so an absent value stays absent and is left out of the JSON. The aspect
    // ratio travels under the name "ratio".
    body.resolution = request.resolution;
    body.ratio = request.aspect_ratio;
    body.duration = request.duration;
    return body;
}

}  // namespace ai::volc
