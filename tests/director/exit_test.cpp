// What the exit hook stops: both sidecars with their whole process groups, and nothing when none ran.
#include <gtest/gtest.h>

#include "sidecar_fixture.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace director_test {
namespace {

using test_support::HeadlessApp;
using test_support::LogCapture;

// Leaving the inner scope destroys the application, and that is the exit under test; the log
// capture and the pid list live outside it because they are read afterwards. One test opens
// nothing and expects no stop message. The other opens both desks, gathers their process ids while
// they run, then checks that the processes have ended and in which order the stops were logged.
class SidecarExit : public SidecarTest {};

TEST_F(SidecarExit, NothingStartedNothingStopped) {
    LogCapture logs;
    { HeadlessApp app(options()); }
    EXPECT_EQ(logs.count("director sidecar stopped"), 0);
    for (const auto& message : logs.messages(logging::Level::Info))
        EXPECT_FALSE(message.starts_with("voice sidecar stopped")) << message;
}

TEST_F(SidecarExit, BothGroupsEndGrandchildrenIncluded) {
    set_mode("grandchild");
    LogCapture logs;
    std::vector<pid_t> pids;
    {
        HeadlessApp app(options());
        ASSERT_TRUE(app.invoke("open_tarnis_director", {{"sessionId", "s"}, {"brand", "b"}}).ok);
        ASSERT_TRUE(app.invoke("open_voice_studio", {{"sessionId", "s"},
                                                     {"brand", "b"},
                                                     {"comfyUrl", ""},
                                                     {"indexttsUrl", ""},
                                                     {"indexttsEnabled", true}})
                        .ok);
        for (const auto& start : starts()) {
            // Two pids per start, in start order: pids[0] and pids[1] come from the director,
            // pids[2] and pids[3] from the voice sidecar, whose stop message is looked up by
            // pids[2].
            pids.push_back(start["pid"]);
            pids.push_back(start["grandchild"]);
        }
        ASSERT_EQ(pids.size(), 4u);
        // Without this check a process that never ran would pass as ended below.
        for (pid_t pid : pids)
            ASSERT_FALSE(process_ended(pid)) << pid;
    }
    for (pid_t pid : pids)
        EXPECT_TRUE(ends_soon(pid)) << pid;
    auto infos = logs.messages(logging::Level::Info);
    auto director = std::find(infos.begin(), infos.end(), "director sidecar stopped");
    auto voice = std::find(infos.begin(), infos.end(), "voice sidecar stopped (pid " + std::to_string(pids[2]) + ")");
    ASSERT_NE(director, infos.end());
    ASSERT_NE(voice, infos.end());
    EXPECT_LT(director, voice) << "the director stops first";
}

}  // namespace
}  // namespace director_test
