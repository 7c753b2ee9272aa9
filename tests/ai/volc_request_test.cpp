// The Ark create-task body: model, content order, image roles by reference mode, optional members.
#include <gtest/gtest.h>

#include "ai/providers/volc/create_task.h"
#include "ai/providers/volc/provider.h"
#include "core/json/parse.h"
#include "support/log_capture.h"

namespace {

using ai::ProviderRequest;
using Strings = std::vector<std::string>;

// Builds create-task bodies straight from ProviderRequest values, with no server involved. The
// roles table looks at the content parts of the built struct, while the golden bodies compare the
// compact JSON text from body_of, so member order counts there. Captured logs show when a
// reference mode was dropped for auto. The last test covers which model strings the provider
// accepts.
std::string body_of(const ProviderRequest& request) {
    return json::to_compact(ai::volc::build_create_task_request(request));
}

// Values keep their JSON kind, so a test can pass false, "true" or 3 and see how the kind is
// treated. The text must be a valid JSON object.
std::map<std::string, json::Value> extra(const char* json_text) {
    auto parsed = json::parse(json_text).value();
    return parsed.get<std::map<std::string, json::Value>>();
}

TEST(VolcRequestBody, ImageRolesByModeTable) {
    struct Case {
        const char* name;
        const char* mode;  // nullptr: not given
        Strings images;
        Strings videos;
        Strings roles;        // of the images, in order
        const char* warning;  // nullptr: none
    };
    // The warning names the mode and the image count, and says that auto is used instead.
    const char* kWarn2 = "[Volc] reference_mode=first_frame 与参考图张数 2 不匹配，回退 auto";
    // Auto gives one image first_frame, two images first_frame and last_frame, and three images
    // reference_image; a video beside them makes the images reference_image too. first_frame fits
    // one image and first_last_frame two; another count warns and then follows auto, so one image
    // plus a video ends as reference_image. last_frame counts as auto without a warning.
    const Case cases[] = {
        {"two images, auto", nullptr, {"a", "b"}, {}, {"first_frame", "last_frame"}, nullptr},
        {"one image, auto", nullptr, {"a"}, {}, {"first_frame"}, nullptr},
        {"three images, auto",
         nullptr,
         {"a", "b", "c"},
         {},
         {"reference_image", "reference_image", "reference_image"},
         nullptr},
        {"two images and a video", nullptr, {"a", "b"}, {"v"}, {"reference_image", "reference_image"}, nullptr},
        {"first_frame with two images", "first_frame", {"a", "b"}, {}, {"first_frame", "last_frame"}, kWarn2},
        {"first_frame with one image", "first_frame", {"a"}, {}, {"first_frame"}, nullptr},
        {"first_last_frame with two", "first_last_frame", {"a", "b"}, {}, {"first_frame", "last_frame"}, nullptr},
        {"first_last_frame with one",
         "first_last_frame",
         {"a"},
         {},
         {"first_frame"},
         "[Volc] reference_mode=first_last_frame 与参考图张数 1 不匹配，回退 auto"},
        {"first_last_frame with one and a video",
         "first_last_frame",
         {"a"},
         {"v"},
         {"reference_image"},
         "[Volc] reference_mode=first_last_frame 与参考图张数 1 不匹配，回退 auto"},
        {"last_frame is auto", "last_frame", {"a"}, {}, {"first_frame"}, nullptr},
        {"reference with one", "reference", {"a"}, {}, {"reference_image"}, nullptr},
        {"empty list, first_frame",
         "first_frame",
         {},
         {},
         {},
         "[Volc] reference_mode=first_frame 与参考图张数 0 不匹配，回退 auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps one case's warning out of the next comparison.
        test_support::LogCapture logs;
        // The image list is set even when it is empty, which is why the last case warns about 0
        // images.
        ProviderRequest request{.model = "m", .reference_images = c.images};
        if (!c.videos.empty())
            request.reference_videos = c.videos;
        // For mode "reference" this builds {"reference_mode":"reference"}; without a mode,
        // extra_params stays unset.
        if (c.mode)
            request.extra_params = extra((std::string(R"({"reference_mode":")") + c.mode + "\"}").c_str());
        auto body = ai::volc::build_create_task_request(request);
        Strings roles;
        for (const auto& part : body.content) {
            // Video parts are passed over. An image part without a role shows up as "?" and fails
            // the comparison.
            if (part.image_url)
                roles.push_back(part.role.value_or("?"));
        }
        EXPECT_EQ(roles, c.roles);
        auto warnings = logs.messages(logging::Level::Warn);
        // The whole list is compared, so a second warning would fail as well.
        EXPECT_EQ(warnings, c.warning ? Strings{c.warning} : Strings{});
    }
}

TEST(VolcRequestBody, GoldenBodies) {
    struct Case {
        const char* name;
        ProviderRequest request;
        const char* body;
    };
    // Resolution and ratio are sent even when empty, while an absent duration is left out. The
    // prompt keeps its outer blanks. generate_audio is sent although it is false, but watermark is
    // dropped because "true" is a string, and seed is not passed on.
    const Case cases[] = {
        {"nothing but a model: empty content, empty resolution and ratio",
         {.model = "volc/"},
         R"({"model":"","content":[],"resolution":"","ratio":""})"},
        {"prompt, images, videos and audios in that order, with duration and booleans",
         {.model = "volc/doubao-seedance-1-0-pro",
          .prompt = " a cat ",
          .resolution = "720p",
          .aspect_ratio = "16:9",
          .duration = -1,
          .reference_images = Strings{"img1"},
          .reference_videos = Strings{"vid1"},
          .reference_audios = Strings{"aud1"},
          .extra_params = extra(R"({"generate_audio":false,"watermark":"true","return_last_frame":true,"seed":7})")},
         R"({"model":"doubao-seedance-1-0-pro","content":[{"type":"text","text":" a cat "},)"
         R"({"type":"image_url","image_url":{"url":"img1"},"role":"reference_image"},)"
         R"({"type":"video_url","video_url":{"url":"vid1"},"role":"reference_video"},)"
         R"({"type":"audio_url","audio_url":{"url":"aud1"},"role":"reference_audio"}],)"
         R"("return_last_frame":true,"generate_audio":false,"resolution":"720p","ratio":"16:9","duration":-1})"},
        {"another model text is sent unchanged",
         {.model = "VOLC/x", .duration = 5},
         R"({"model":"VOLC/x","content":[],"resolution":"","ratio":"","duration":5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_of(c.request), c.body);
    }
}

TEST(VolcRequestBody, ModeLineOnlyWithAnImageList) {
    test_support::LogCapture logs;
    (void)body_of({.model = "m", .extra_params = extra(R"({"reference_mode":"first_frame"})")});
    // Checked before the second call, since the capture covers both. With no image list the mode
    // is not looked at, whereas an empty list would have drawn a warning.
    EXPECT_EQ(logs.count("[Volc] reference_mode=first_frame → effective=auto"), 0);
    EXPECT_TRUE(logs.messages(logging::Level::Warn).empty());

    (void)body_of({.model = "m", .reference_images = Strings{"a"}, .extra_params = extra(R"({"reference_mode":3})")});
    EXPECT_TRUE(logs.contains("[Volc] reference_mode=auto → effective=auto")) << "a number counts as auto";
}

TEST(VolcRequestBody, ModelTest) {
    ai::VolcProvider provider("http://127.0.0.1:9", {});
    // Both accepted forms are prefixes: "volc/" with nothing after it is enough, and so is
    // "doubao-seedance" alone.
    for (const char* accepted : {"volc/", "volc/x", "doubao-seedance", "doubao-seedance-pro"})
        EXPECT_TRUE(provider.supports_model(accepted)) << accepted;
    // The near misses: no slash, one letter short, capitals, empty, and the prefix not at the
    // start.
    for (const char* refused : {"volc", "doubao-seedanc", "VOLC/x", "", "x/volc/"})
        EXPECT_FALSE(provider.supports_model(refused)) << refused;
}

}  // namespace
