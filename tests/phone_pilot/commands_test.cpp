/*
 * Calls the desktop's pilot commands directly on a PhonePilotState and checks what a later poll
 * returns, down to the JSON text. post_frame and post_recording_action play the phone on the same
 * state, and a ManualClock makes the ages exact. The preview tests look instead at what a push
 * leaves for a subscription opened beforehand. The last test invokes the commands by name with
 * JSON arguments through a HeadlessApp, so it also covers their registration and argument reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base64.h"
#include "phone_pilot/mod/commands.h"
#include "phone_pilot/server/routes.h"
#include "phone_pilot/server/stream.h"
#include "support/headless_app.h"
#include "support/manual_clock.h"

using namespace phone_pilot;
using namespace std::chrono_literals;

namespace {

// The clock is declared first because the state is built from it and goes on reading it: moving
// the clock later changes the polled age. Members are destroyed in reverse, so the clock goes
// last.
struct Pilot {
    test_support::ManualClock clock;
    std::shared_ptr<PhonePilotState> state = new_phone_pilot_state(clock);

    RecordingStatus recording() { return phone_pilot_poll(*state).recording; }
    double move_scale() { return phone_pilot_poll(*state).move_scale; }
};

}  // namespace

TEST(PilotCommands, FreshPollBytes) {
    Pilot pilot;
    EXPECT_EQ(to_json_text(phone_pilot_poll(*pilot.state)),
              R"({"connected":false,"ageMs":-1.0,"sessionId":null,"frame":null,)"
              R"("recording":{"command":null,"commandSeq":0,"ackSeq":0,"state":"idle",)"
              R"("status":"Ready for remote capture."},"moveScale":7.5})");
}

TEST(PilotCommands, PollAges) {
    Pilot pilot;
    post_frame(*pilot.state, {.session_id = "A", .client_time = 10});
    // The age runs from receipt on the pilot's clock, so the client_time of 10 plays no part.
    // 4999500 us is 4999.5 ms, still connected; the next 500 us make exactly 5000 ms, which no
    // longer is.
    pilot.clock.set_system(pilot.clock.now_system() + 4999500us);
    auto poll = phone_pilot_poll(*pilot.state);
    EXPECT_TRUE(poll.connected);
    EXPECT_EQ(poll.age_ms, 4999.5);
    EXPECT_EQ(poll.session_id, "A");
    ASSERT_TRUE(poll.frame);

    pilot.clock.set_system(pilot.clock.now_system() + 500us);
    EXPECT_FALSE(phone_pilot_poll(*pilot.state).connected);

    // The clock set back: a negative age still counts as connected for the desktop.
    pilot.clock.set_system(pilot.clock.now_system() - 10s);
    // 5000 - 10000 = -5000 ms, so a negative age alone does not mean that no frame has come.
    poll = phone_pilot_poll(*pilot.state);
    EXPECT_TRUE(poll.connected);
    EXPECT_EQ(poll.age_ms, -5000.0);
}

TEST(PilotCommands, AcknowledgeRecording) {
    Pilot pilot;
    // The starts take the numbers 1 to 3 but leave a single pending command, so acknowledging 3
    // clears it.
    for (int i = 0; i < 3; ++i)
        post_recording_action(*pilot.state, {"start"});
    phone_pilot_ack_recording(*pilot.state, 3, "recording", "Recording…");
    auto rec = pilot.recording();
    EXPECT_EQ(rec.ack_seq, 3u);
    EXPECT_FALSE(rec.command);
    EXPECT_EQ(rec.state, "recording");
    EXPECT_EQ(rec.status, "Recording…");

    // A late acknowledgement with a lower number must not pull ack_seq back from 3 to 2.
    phone_pilot_ack_recording(*pilot.state, 2, "idle", "done");
    EXPECT_EQ(pilot.recording().ack_seq, 3u);

    Pilot fresh;
    post_recording_action(*fresh.state, {"start"});
    // Lengths count bytes, not characters: 11 Chinese characters of 3 UTF-8 bytes each make 33,
    // refused just like 33 ASCII letters.
    const std::string state33(33, 's'), status200(200, 'x'), chinese33 = "录录录录录录录录录录录";
    ASSERT_EQ(chinese33.size(), 33u);
    // Number 0 is below the pending command's 1, so the command stays. State and status are judged
    // apart: the 33-byte state is dropped and "idle" remains, while the 200-byte status is stored.
    // Below, 201 bytes is too long.
    phone_pilot_ack_recording(*fresh.state, 0, state33, status200);
    rec = fresh.recording();
    ASSERT_TRUE(rec.command);
    EXPECT_EQ(rec.command->id, 1u);
    EXPECT_EQ(rec.ack_seq, 0u);
    EXPECT_EQ(rec.state, "idle");
    EXPECT_EQ(rec.status, status200);

    phone_pilot_ack_recording(*fresh.state, 0, chinese33, std::string(201, 'y'));
    rec = fresh.recording();
    EXPECT_EQ(rec.state, "idle");
    EXPECT_EQ(rec.status, status200);
}

// What a push leaves on the preview channel, seen by a subscriber that was there before it.
static PreviewBuffer after_push(std::size_t viewers, const std::function<void(PhonePilotState&)>& push) {
    test_support::ManualClock clock;
    auto state = new_phone_pilot_state(clock);
    std::optional<ViewerGuard> viewer;
    if (viewers)
        viewer.emplace(state);
    // Subscribing does not count as viewing: without a ViewerGuard the push is dropped although
    // this probe is listening.
    PreviewSubscription probe(state->preview);
    push(*state);
    return probe.take_newest();
}

TEST(PilotCommands, PushPreview) {
    std::vector<std::uint8_t> jpeg(3001);  // its Base64 ends in "=="
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = static_cast<std::uint8_t>(i * 7);
    const std::string b64 = base64_encode(jpeg);

    struct Case {
        const char* name;
        std::string data_url;
        std::size_t viewers;
        bool published;
    };
    // White space is tolerated around the Base64 but not inside it. 3001 = 3 * 1000 + 1 bytes, so
    // cutting two characters removes exactly the padding. The last case sends good data, which
    // leaves the absent viewer as the only reason for the drop.
    const Case cases[] = {
        {"data URL", "data:image/jpeg;base64," + b64, 1, true},
        {"bare Base64 with outer white space", " \n" + b64 + "\t", 1, true},
        {"missing padding", b64.substr(0, b64.size() - 2), 1, false},
        {"line break inside", b64.substr(0, 8) + "\n" + b64.substr(8), 1, false},
        {"nobody watching", b64, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = after_push(c.viewers, [&](PhonePilotState& s) { phone_pilot_push_preview(s, c.data_url); });
        if (c.published) {
            ASSERT_TRUE(seen);
            EXPECT_EQ(*seen, jpeg);
        } else {
            EXPECT_FALSE(seen);
        }
    }
}

TEST(PilotCommands, PreviewSizeLimit) {
    struct Case {
        std::size_t size;
        bool published;
    };
    // 524288 is 512 * 1024 and still passes; one byte more, or an empty buffer, is dropped. A run
    // of 0xAB is no JPEG, so size decides here, not content.
    for (const auto& c : {Case{524'288, true}, Case{524'289, false}, Case{0, false}}) {
        SCOPED_TRACE(c.size);
        auto seen =
            after_push(1, [&](PhonePilotState& s) { push_preview_frame(s, std::vector<std::uint8_t>(c.size, 0xAB)); });
        EXPECT_EQ(seen != nullptr, c.published);
    }
}

TEST(PilotCommands, MoveScale) {
    Pilot pilot;
    struct Case {
        double scale;
        double stored;
    };
    // Finite values are clamped to 0..30 and the call succeeds. 12.25 has to come last, because
    // the refusals below expect to find it unchanged.
    for (const auto& c : {Case{-1, 0}, Case{45, 30}, Case{12.25, 12.25}}) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(phone_pilot_set_move_scale(*pilot.state, c.scale));
        EXPECT_EQ(pilot.move_scale(), c.stored);
    }
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto refused = phone_pilot_set_move_scale(*pilot.state, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "scale 非法");
        EXPECT_EQ(pilot.move_scale(), 12.25);
    }
    post_frame(*pilot.state, {.client_time = 1});
    EXPECT_EQ(phone_pilot_poll(*pilot.state).frame->move_scale, 12.25);
}

TEST(PilotCommands, SessionResetKeepsMoveScale) {
    Pilot pilot;
    ASSERT_TRUE(phone_pilot_set_move_scale(*pilot.state, 3));
    post_frame(*pilot.state, {.session_id = "A", .client_time = 1});
    post_recording_action(*pilot.state, {"start"});
    phone_pilot_ack_recording(*pilot.state, 0, "recording", "busy");
    reset_session(*pilot.state);
    // The same text as a fresh poll except for the scale. Even commandSeq is back to 0, whereas
    // post_reset leaves it alone.
    EXPECT_EQ(to_json_text(phone_pilot_poll(*pilot.state)),
              R"({"connected":false,"ageMs":-1.0,"sessionId":null,"frame":null,)"
              R"("recording":{"command":null,"commandSeq":0,"ackSeq":0,"state":"idle",)"
              R"("status":"Ready for remote capture."},"moveScale":3.0})");
}

TEST(PilotCommands, RegisteredByTheSetupHook) {
    test_support::HeadlessApp app;
    ASSERT_TRUE(app.handle().try_state<PhonePilotState>());

    auto poll = app.invoke("phone_pilot_poll");
    ASSERT_TRUE(poll.ok) << poll.json;
    EXPECT_NE(poll.json.find(R"("moveScale":7.5)"), std::string::npos) << poll.json;

    EXPECT_TRUE(app.invoke("phone_pilot_set_move_scale", {{"scale", 45}}).ok);
    EXPECT_TRUE(app.invoke("phone_pilot_ack_recording", {{"seq", 0}, {"recState", "a"}, {"recStatus", "b"}}).ok);
    // A negative seq already fails when the arguments are read, and the error names the argument.
    auto negative = app.invoke("phone_pilot_ack_recording", {{"seq", -1}, {"recState", "a"}, {"recStatus", "b"}});
    EXPECT_FALSE(negative.ok);
    EXPECT_NE(negative.json.find("invalid args `seq` for command `phone_pilot_ack_recording`"), std::string::npos)
        << negative.json;
    auto push = app.invoke("phone_pilot_push_preview", {{"jpegDataUrl", "not base64"}});
    EXPECT_TRUE(push.ok);
    EXPECT_EQ(push.json, "null");
    auto viewers = app.invoke("phone_pilot_viewer_count");
    EXPECT_EQ(viewers.json, "0");
    // The 45 sent earlier was clamped to 30.0 and the acknowledgement's texts arrived, so separate
    // invocations work on one state.
    poll = app.invoke("phone_pilot_poll");
    EXPECT_NE(poll.json.find(R"("moveScale":30.0)"), std::string::npos) << poll.json;
    EXPECT_NE(poll.json.find(R"("state":"a","status":"b")"), std::string::npos) << poll.json;
}
