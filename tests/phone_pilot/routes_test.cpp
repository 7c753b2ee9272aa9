/*
 * Calls the handlers behind the phone's routes directly, without a server, and compares status,
 * body and the session they leave. Frame bodies are parsed from JSON first, then post_frame
 * normalises them, judges whether they are stale and stores the accepted ones. The stored values
 * are read back through session.with, and a ManualClock makes receipt times and ages exact.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_pilot/server/routes.h"
#include "support/manual_clock.h"

using namespace phone_pilot;
using namespace std::chrono_literals;

namespace {

struct RoutedPilot {
    test_support::ManualClock clock;
    std::shared_ptr<PhonePilotState> state = new_phone_pilot_state(clock);

    JsonReply frame(std::string_view body) {
        auto in = json::from_text<FrameIn>(body);
        EXPECT_TRUE(in) << in.error();
        return post_frame(*state, *in);
    }
    // Returns a copy, so that no reference into the session outlives the call to with.
    std::optional<PoseFrame> last_frame() {
        return state->session.with([](const PilotSession& s) { return s.last_frame; });
    }
    std::optional<std::string> session_id() {
        return state->session.with([](const PilotSession& s) { return s.session_id; });
    }
    double now() const { return pilot_time_ms(clock); }
};

// A stale frame is still answered with 200, so only this body tells it from an accepted one.
const std::string kStale = R"({"ok":true,"stale":true})";

}  // namespace

TEST(PilotRoutes, Normalisation) {
    struct Case {
        const char* name;
        std::string body;
        double yaw, pitch, roll;
        std::vector<double> position;
        std::string tracking;
    };
    const std::string s32(32, 's'), s33(33, 's');
    // Yaw wraps into -180 up to but not including 180: 190 - 360 = -170 and 540 - 720 = -180.
    // Pitch and roll are clamped to 90 either way instead. A position with too few numbers becomes
    // zeros, one with too many keeps the first three. A tracking state may be empty, but at 33
    // bytes it is replaced by "unknown".
    const Case cases[] = {
        {"only clientTime", R"({"clientTime":1000})", 0, 0, 0, {0, 0, 0}, "unknown"},
        {"yaw 180", R"({"clientTime":1,"yaw":180})", -180, 0, 0, {0, 0, 0}, "unknown"},
        {"yaw 190", R"({"clientTime":1,"yaw":190})", -170, 0, 0, {0, 0, 0}, "unknown"},
        {"yaw -190", R"({"clientTime":1,"yaw":-190})", 170, 0, 0, {0, 0, 0}, "unknown"},
        {"yaw 540", R"({"clientTime":1,"yaw":540})", -180, 0, 0, {0, 0, 0}, "unknown"},
        {"pitch 120, roll -95", R"({"clientTime":1,"pitch":120,"roll":-95})", 0, 90, -90, {0, 0, 0}, "unknown"},
        {"short position", R"({"clientTime":1,"position":[1,2]})", 0, 0, 0, {0, 0, 0}, "unknown"},
        {"long position", R"({"clientTime":1,"position":[1,2,3,4]})", 0, 0, 0, {1, 2, 3}, "unknown"},
        {"tracking 32 bytes", R"({"clientTime":1,"trackingState":")" + s32 + "\"}", 0, 0, 0, {0, 0, 0}, s32},
        {"tracking 33 bytes", R"({"clientTime":1,"trackingState":")" + s33 + "\"}", 0, 0, 0, {0, 0, 0}, "unknown"},
        {"tracking empty", R"({"clientTime":1,"trackingState":""})", 0, 0, 0, {0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own pilot: the first sends clientTime 1000, against which the later
        // ones with 1 would be stale.
        RoutedPilot pilot;
        auto reply = pilot.frame(c.body);
        EXPECT_EQ(reply.status, 200);
        auto frame = pilot.last_frame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->yaw, c.yaw);
        EXPECT_EQ(frame->pitch, c.pitch);
        EXPECT_EQ(frame->roll, c.roll);
        EXPECT_EQ(frame->position, c.position);
        EXPECT_EQ(frame->tracking_state, c.tracking);
        EXPECT_EQ(frame->move_scale, 7.5);
        EXPECT_EQ(frame->received_at, pilot.now());
    }
}

TEST(PilotRoutes, AcceptedReplyCarriesTheTimeAfterStoring) {
    RoutedPilot pilot;
    // The clock starts at 1704067200000 ms, so the reply must end in 1.5: the fraction is neither
    // rounded nor cut off.
    pilot.clock.set_system(pilot.clock.now_system() + 1500us);  // a fraction of a millisecond
    auto reply = pilot.frame(R"({"clientTime":5})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true,"receivedAt":1704067200001.5})");
}

TEST(PilotRoutes, StalenessAndSessions) {
    struct Step {
        std::string body;
        bool accepted;
        std::optional<std::string> session_after;
        double client_time_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string id65(65, 'x');
    // A frame is stale only if its clientTime is lower than that of the last frame in the same
    // session; an equal one passes. A different valid id starts a new session, so B is accepted at
    // 5 after A at 2000. A missing, empty or 65-byte id is held against the current session and
    // leaves its id in place. In the last case no session id was set yet, so A counts as new and
    // 1000 is accepted after 2000.
    const Case cases[] = {
        {"same id goes back, then equal",
         {{R"({"sessionId":"A","clientTime":2000})", true, "A", 2000},
          {R"({"sessionId":"A","clientTime":1000})", false, "A", 2000},
          {R"({"sessionId":"A","clientTime":2000})", true, "A", 2000}}},
        {"a new id starts afresh",
         {{R"({"sessionId":"A","clientTime":2000})", true, "A", 2000},
          {R"({"sessionId":"B","clientTime":5})", true, "B", 5}}},
        {"no id is held against the session",
         {{R"({"sessionId":"A","clientTime":2000})", true, "A", 2000},
          {R"({"clientTime":1000})", false, "A", 2000},
          {R"({"clientTime":3000})", true, "A", 3000}}},
        {"65-byte id counts as none",
         {{R"({"sessionId":"A","clientTime":2000})", true, "A", 2000},
          {R"({"sessionId":")" + id65 + R"(","clientTime":1000})", false, "A", 2000}}},
        {"empty id counts as none",
         {{R"({"sessionId":"A","clientTime":2000})", true, "A", 2000},
          {R"({"sessionId":"","clientTime":1000})", false, "A", 2000}}},
        {"a stale frame brings no id",
         {{R"({"clientTime":2000})", true, std::nullopt, 2000},
          {R"({"sessionId":"A","clientTime":1000})", true, "A", 1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoutedPilot pilot;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.body);
            auto reply = pilot.frame(step.body);
            EXPECT_EQ(reply.status, 200);
            // Compares two truth values, so it fails both when an accepted frame gets the stale
            // body and when a stale one gets another.
            EXPECT_EQ(reply.body == kStale, !step.accepted) << reply.body;
            EXPECT_EQ(pilot.session_id(), step.session_after);
            EXPECT_EQ(pilot.last_frame()->client_time, step.client_time_after);
        }
    }
}

TEST(PilotRoutes, MissingClientTimeIsRefused) {
    for (const char* body : {"{}", R"({"clientTime":null,"yaw":3})"}) {
        SCOPED_TRACE(body);
        RoutedPilot pilot;
        auto reply = pilot.frame(body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, R"({"error":"clientTime 缺失或非法","ok":false})");
        // The refusal comes before storing: no frame is left behind.
        EXPECT_FALSE(pilot.last_frame());
    }
}

TEST(PilotRoutes, StateReply) {
    RoutedPilot pilot;
    // Unlike the desktop's poll, this reply has its keys in alphabetical order and leaves out the
    // command and its numbers.
    EXPECT_EQ(phone_state(*pilot.state).body, R"({"ageMs":-1.0,"connected":false,"moveScale":7.5,)"
                                              R"("recording":{"state":"idle","status":"Ready for remote capture."}})");

    pilot.frame(R"({"clientTime":1})");
    pilot.clock.advance(4999ms);
    EXPECT_THAT(phone_state(*pilot.state).body, testing::StartsWith(R"({"ageMs":4999.0,"connected":true,)"));
    pilot.clock.advance(1ms);
    EXPECT_THAT(phone_state(*pilot.state).body, testing::StartsWith(R"({"ageMs":5000.0,"connected":false,)"));

    // The clock set back: the phone no longer counts as connected here (the desktop's poll says otherwise).
    pilot.clock.set_system(pilot.clock.now_system() - 6s);
    // 5000 - 6000 = -1000 ms: being below the 5000 ms limit is not enough here, a negative age
    // fails as well.
    EXPECT_THAT(phone_state(*pilot.state).body, testing::StartsWith(R"({"ageMs":-1000.0,"connected":false,)"));
}

TEST(PilotRoutes, RecordingActions) {
    RoutedPilot pilot;
    auto action = [&](std::string_view body) {
        return post_recording_action(*pilot.state, *json::from_text<RecordingActionIn>(body));
    };
    EXPECT_EQ(action(R"({"action":"start"})").body, R"({"ok":true,"seq":1})");
    EXPECT_EQ(action(R"({"action":"start"})").body, R"({"ok":true,"seq":2})");

    struct Case {
        const char* body;
        const char* error;
    };
    // Actions must match exactly, with no trimming or change of case. Null and a missing key share
    // one error, apart from that for an unknown word.
    const Case refused[] = {
        {R"({"action":"Start"})", "未知的录屏动作"},
        {R"({"action":" start"})", "未知的录屏动作"},
        {R"({"action":null})", "action 缺失"},
        {"{}", "action 缺失"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        auto reply = action(c.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, fmt::format(R"({{"error":"{}","ok":false}})", c.error));
    }
    // The four refusals used up no number, so the count is still 2. The second start took the
    // place of the first, as there is one pending command and no queue.
    pilot.state->session.with([](const PilotSession& s) {
        EXPECT_EQ(s.command_seq, 2u);
        ASSERT_TRUE(s.pending_command);
        EXPECT_EQ(s.pending_command->id, 2u);
        EXPECT_EQ(s.pending_command->action, "start");
    });
}

TEST(PilotRoutes, ResetForgetsOnlyTheFrameAndSession) {
    RoutedPilot pilot;
    pilot.frame(R"({"sessionId":"A","clientTime":9000})");
    post_recording_action(*pilot.state, {"stop"});
    pilot.state->session.with([](PilotSession& s) { s.move_scale = 3; });

    EXPECT_EQ(post_reset(*pilot.state).body, R"({"ok":true})");
    // This reset keeps the command, its number and the scale; reset_session, by contrast, clears
    // the command and its number too.
    pilot.state->session.with([](const PilotSession& s) {
        EXPECT_FALSE(s.last_frame);
        EXPECT_FALSE(s.session_id);
        EXPECT_EQ(s.command_seq, 1u);
        EXPECT_TRUE(s.pending_command);
        EXPECT_EQ(s.move_scale, 3);
    });
    // clientTime 1 would have been stale against 9000; it is accepted because the frame to compare
    // with is gone.
    EXPECT_EQ(pilot.frame(R"({"clientTime":1})").status, 200);
    EXPECT_EQ(pilot.last_frame()->client_time, 1);
}
