// End to end: build/tarnis-headless sets the Ark key and generates a video without a login against
// build/fake-ark (both real programs); the fake accepts only that key.
#include <gtest/gtest.h>

#include <string>

#include "core/uuid.h"
#include "support/fake_program.h"
#include "support/headless_runner.h"

using Json = nlohmann::json;

// The commands go to a single run of the program and their order matters: the first video request
// must fail for want of a key, and the same request must succeed once the key is set.
TEST(HeadlessVideo, KeyThenVideoAgainstTheFakeArkProgram) {
    test_support::FakeProgram ark("ark", {"--api-key", "ark-key"});
    const std::string url = ark.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

    const Json request = {{"model", "volc/doubao-seedance-pro"},
                          {"prompt", "a cat"},
                          {"resolution", "720p"},
                          {"aspect_ratio", "16:9"},
                          {"duration", -1}};
    test_support::HeadlessRunner runner;
    // The key is sent with a blank before it and a line feed after it. As the fake takes only
    // "ark-key", the third command succeeds only if both were trimmed.
    auto result = runner.run(
        {
            test_support::invoke("generate_video", {{"request", request}}),
            test_support::invoke("set_api_key", {{"provider", "volc"}, {"apiKey", " ark-key\n"}}),
            test_support::invoke("generate_video", {{"request", request}}),
        },
        {"--ark-url", url, "--ark-poll-ms", "5"});
    ASSERT_FALSE(result.timed_out);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    // The count is settled before the replies are indexed one by one.
    ASSERT_EQ(replies.size(), 3u) << result.stderr_text;
    EXPECT_EQ(replies[0]["error"], "Invalid request: Missing API key for volc");
    EXPECT_EQ(replies[1]["value"], nullptr);
    ASSERT_TRUE(replies[2]["ok"].get<bool>()) << replies[2].dump();
    const Json video = replies[2]["value"];
    EXPECT_EQ(video["video_url"], url + "/videos/task-1.mp4");
    // The reply's task id is a UUID, unlike the "task-1" in the video address.
    EXPECT_TRUE(parse_uuid(video["task_id"].get<std::string>())) << video.dump();
    EXPECT_FALSE(video.contains("last_frame_url"));
    // The progress text is expected on standard error, apart from the replies.
    EXPECT_TRUE(result.stderr_text.contains("Generating video with model: volc/doubao-seedance-pro"))
        << result.stderr_text;
    ark.stop();
}
