// Voice tones from the voice studio: the path and extension checks, the fetch and its limits, unique
// names, the stored file and the asset row.
#include "commands/assets/voice_tone.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "commands/assets/table.h"
#include "core/json/parse.h"
#include "fakes/media/fake_media.h"
#include "support/manual_clock.h"

namespace {

using namespace commands::assets;

// Two checks run in turn: the first accepts or refuses the path as a whole, the second takes the
// extension from a path that passed.
TEST(VoiceTonePaths, OnlyPlainMediaPaths) {
    const char* refused = "只接受配音台的 /media/ 音频路径";
    struct Case {
        const char* path;
        std::string expected;  // "wav" etc.: the extension; otherwise the error
    };
    // The extension is whatever follows the last dot of the whole path, in lower case. A dot in a
    // folder therefore counts, and "/media/run.2/take" yields ".2/take". Without any dot the whole
    // path is reported. Percent signs, queries, fragments, backslashes, control characters, empty
    // segments and ".." are refused before that.
    const Case cases[] = {
        {"/media/take.WAV", "wav"},
        {"/media/take.wave", "wave"},
        {"/media/clip.mp4", "mp4"},
        {"/media/out/take.flac", "flac"},
        {"/Media/take.wav", refused},
        {"media/take.wav", refused},
        {"/media/../take.wav", refused},
        {"/media/a..b.wav", refused},
        {"/media/", refused},
        {"/media//take.wav", refused},
        {"/media/out/", refused},
        {"/media/%2e%2e/take.wav", refused},
        {"/media/take.wav?x=1", refused},
        {"/media/take.wav#x", refused},
        {"/media/a\\b.wav", refused},
        {"/media/a\nb.wav", refused},
        {"/media/take", "不支持的音频类型：./media/take"},
        {"/media/run.2/take", "不支持的音频类型：.2/take"},
        {"/media/take.exe", "不支持的音频类型：.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto checked = check_voice_media_path(c.path);
        // The error of the first check is passed on in the same Result type, so one column of the
        // table can hold either outcome.
        auto outcome = checked ? voice_media_extension(c.path) : Result<std::string>(std::unexpected(checked.error()));
        EXPECT_EQ(outcome ? *outcome : outcome.error(), c.expected);
    }
}

TEST(VoiceToneNames, FirstFreeSuffix) {
    EXPECT_EQ(unique_voice_tone_name("Alice", {}), "Alice");
    // A taken suffix does not matter while the plain name is free.
    EXPECT_EQ(unique_voice_tone_name("Alice", {"Alice（配音台 2）"}), "Alice");
    // Numbering starts at 2 for the second tone of a name. As 2 is taken as well, the next free
    // number is 3.
    EXPECT_EQ(unique_voice_tone_name("Alice", {"Alice", "Alice（配音台 2）"}), "Alice（配音台 3）");
    // Names are compared by case, so "alice" does not block "Alice".
    EXPECT_EQ(unique_voice_tone_name("Alice", {"alice"}), "Alice");
}

class VoiceTone : public asset_test::AssetTest {
  protected:
    void SetUp() override {
        add_project("p1", std::nullopt);
        settings.voice_studio_url = media.base_url();
        settings.clock = &clock;
        // A small limit lets the size check be tested with bodies of about 1,000 bytes instead of
        // 50 MB.
        settings.max_voice_bytes = 1000;
        media.serve("/media/out/take.wav", {.bytes = "RIFF-audio"});
    }
    // The duration defaults to none and the path to the file served in SetUp, so most tests give
    // just the character name.
    Result<std::string> send(std::string_view character, std::optional<double> duration = std::nullopt,
                             std::string_view path = "/media/out/take.wav") {
        return store_voice_tone_asset(folders, settings, "p1", path, character, "warm voice", duration);
    }

    // The clock comes before the settings that point to it, so it is destroyed after them.
    test_support::ManualClock clock;
    AssetSettings settings;
    fakes::FakeMedia media;
};

TEST_F(VoiceTone, StoresTheFileAndTheRow) {
    // The name is trimmed for the reply and the row, while characterName inside the stored
    // document keeps its spaces, as the full comparison below shows.
    ASSERT_EQ(send("  Alice ", 12.5).value(), "已送入音色「Alice」");
    auto rows = list_project_assets(folders, "p1").value();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.type, "voice_tone");
    EXPECT_EQ(row.name, "Alice");
    // The time comes from the manual clock in milliseconds. No test step moves the clock, so the
    // exact value can be compared.
    EXPECT_EQ(row.created_at, 1704067200000);
    EXPECT_EQ(row.updated_at, row.created_at);
    auto data = json::parse(row.data_json).value();
    const std::string ref = data["audioFileRef"];
    EXPECT_EQ(test_support::read_file(resolve_asset_file_ref(folders, ref).value()), "RIFF-audio");
    EXPECT_EQ(resolve_asset_file_ref(folders, ref)->extension(), ".wav");
    const std::string voice_id = data["currentVoiceId"];
    // The reference and the voice id are new on each run, so they are read from the document and
    // put back into the expected text. Everything else is fixed, and both values must be the same
    // at the top level and in generatedVoices.
    EXPECT_EQ(row.data_json,
              fmt::format(R"({{"ageGroup":"unknown","audioFileRef":"{0}","category":"imported",)"
                          R"("characterName":"  Alice ","currentVoiceId":"{1}","description":"warm voice",)"
                          R"("duration":12.5,"gender":"unlimited","generatedVoices":[{{"audioFileRef":"{0}",)"
                          R"("createdAt":1704067200000,"duration":12.5,"id":"{1}","originalFileName":"take.wav"}}],)"
                          R"("originalFileName":"take.wav"}})",
                          ref, voice_id));
    EXPECT_NE(row.id, voice_id);
}

// A name is taken only by a voice tone of the same project. The image "Bob" in p1 and the tone
// "Bob" in p2 therefore do not force a suffix on the first send.
TEST_F(VoiceTone, UniqueNamesPerProjectAndType) {
    ASSERT_TRUE(upsert_asset(folders, {"x", "p1", "image", "Bob", "{}", 1, 1}));
    ASSERT_TRUE(upsert_asset(folders, {"y", "p2", "voice_tone", "Bob", "{}", 1, 1}));
    EXPECT_EQ(send("Bob").value(), "已送入音色「Bob」");
    EXPECT_EQ(send("Bob").value(), "已送入音色「Bob（配音台 2）」");
    EXPECT_EQ(send("Bob").value(), "已送入音色「Bob（配音台 3）」");
    // The wide space U+3000 is trimmed like an ordinary one, and a name with nothing left gets the
    // default.
    EXPECT_EQ(send(" \u3000 ").value(), "已送入音色「配音台音色」");
    // Rows come newest first, and the image was updated at 1, so the first row is one of the
    // tones. None of them was sent with a duration, so it does not matter which.
    auto rows = list_project_assets(folders, "p1").value();
    auto data = json::parse(rows[0].data_json).value();
    EXPECT_TRUE(data["duration"].is_null());
    EXPECT_TRUE(data["generatedVoices"][0]["duration"].is_null());
}

// The limit itself is allowed: 1,000 bytes pass and 1,001 are refused.
TEST_F(VoiceTone, StudioFailures) {
    media.serve("/media/empty.wav", {.bytes = ""});
    media.serve("/media/limit.wav", {.bytes = std::string(1000, 'a')});
    media.serve("/media/over.wav", {.bytes = std::string(1001, 'a')});
    EXPECT_EQ(send("A", {}, "/media/missing.wav").error(),
              "配音台返回 HTTP 404 Not Found：" + media.url("/media/missing.wav"));
    EXPECT_EQ(send("A", {}, "/media/empty.wav").error(), "音频为空");
    // The text of this error is fixed and mentions 50MB even when the settings carry another
    // limit.
    EXPECT_EQ(send("A", {}, "/media/over.wav").error(), "音频超过 50MB，拒绝送入");
    EXPECT_EQ(send("A", {}, "/media/limit.wav").value(), "已送入音色「A」");
    // One file for the one accepted send. The missing, empty and oversized ones must leave
    // nothing.
    EXPECT_EQ(asset_test::names_in(fallback_assets("p1")).size(), 1u);

    settings.voice_studio_url = "http://127.0.0.1:1";
    auto refused = send("A");
    ASSERT_FALSE(refused);
    // The message names the full address that was tried. What follows the colon depends on the
    // system and is not compared.
    EXPECT_TRUE(refused.error().starts_with("连不上配音台服务（http://127.0.0.1:1/media/out/take.wav）："))
        << refused.error();
}

// The audio file is written before the row, and a failure of the database does not undo it. The
// command reports the error while the file stays without a row pointing to it.
TEST_F(VoiceTone, ADatabaseFailureKeepsTheFileWithoutARow) {
    // An "assets" that is a view cannot be written.
    exec(
        "CREATE VIEW assets AS SELECT 'a' AS id, 'p1' AS project_id, 'voice_tone' AS type, 'n' AS name, "
        "'{}' AS data_json, 1 AS created_at, 1 AS updated_at");
    auto sent = send("A");
    ASSERT_FALSE(sent);
    // Just the start of the message is checked, so the test does not depend on which database step
    // meets the view first.
    EXPECT_TRUE(sent.error().starts_with("Failed to")) << sent.error();
    EXPECT_EQ(asset_test::names_in(fallback_assets("p1")).size(), 1u);
}

}  // namespace
