// ComfyUI voice design: the workflow, picking the audio out of the history, the download address, the
// WAV check and duration, the placeholder and the failures of a dead or never-finishing server.
#include "commands/assets/voice_design.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "core/json/parse.h"
#include "fakes/comfyui/fake_comfyui.h"
#include "fakes/media/fake_media.h"
#include "support/manual_clock.h"

namespace {

using namespace commands::assets;
using json::Value;

// Turns text into the byte vector that the WAV functions take.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Compares the exact text, so a change to a node, a title or a default shows up here. Keys are
// sorted as text, which puts "11" before "2". The spaces around the name are kept in both the role
// name and the sample line. A link such as ["1",0] means the first output of node 1.
TEST(VoiceDesignWorkflow, Golden) {
    EXPECT_EQ(
        json::to_compact(voice_design_workflow(" 林 ", "low voice")),
        R"j({"1":{"_meta":{"title":"TD Qwen3 TTS Model Loader"},"class_type":"TDQwen3TTSModelLoader",)j"
        R"j("inputs":{"attn_implementation":"sdpa","auto_download":false,"device":"cuda",)j"
        R"j("download_source":"ModelScope","model_path":"Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign",)j"
        R"j("precision":"bf16"}},"11":{"_meta":{"title":"👤 角色名称"},"class_type":"YS_String",)j"
        R"j("inputs":{"text":" 林 "}},"2":{"_meta":{"title":"📜 试音台词"},"class_type":"YS_String",)j"
        R"j("inputs":{"text":"你好我是 林 ，这是我的音色。"}},"6":{"_meta":{"title":"TD Qwen3 TTS Voice Design"},)j"
        R"j("class_type":"TDQwen3TTSVoiceDesign","inputs":{"instruct":"low voice","language":"Auto",)j"
        R"j("model":["1",0],"text":["2",0]}},"8":{"_meta":{"title":"🔨 YS 音色铸造 (直存 Output)"},)j"
        R"j("class_type":"YS_Library_Saver","inputs":{"audio":["6",0],"role_name":["11",0],)j"
        R"j("save_confirm":"/root/ComfyUI/output"}}})j");
}

// The finished outputs may name the audio in several shapes. Whatever the shape, the choice is
// reduced to a bare file name, with a subfolder and type where the node gives them.
TEST(VoiceDesignHistory, OutputRules) {
    struct Case {
        const char* name;
        const char* outputs;
        const char* filename;  // nullptr: nothing chosen
        const char* subfolder = nullptr;
        const char* type = nullptr;
    };
    // Folders are cut at a slash, a backslash or a drive colon, so "C:a.wav" becomes "a.wav".
    // Nodes are visited in text order of their keys, so "10" precedes "8". An mp3 is passed over
    // in favour of a later wav, and "a.WAV" is not recognised because the ending is matched by
    // case.
    const Case cases[] = {
        {"rule 1 text", R"({"8":{"audio":"out/a.wav"}})", "a.wav"},
        {"rule 1 mp3 loses to a later wav", R"({"1":{"audio":"a.mp3"},"2":{"filename":"b.wav"}})", "b.wav"},
        {"rule 1 flac", R"({"1":{"audio":"C:\\out\\a.flac"}})", "a.flac"},
        {"rule 2 object", R"({"8":{"audio":{"filename":"a.wav","type":"temp"}}})", "a.wav", nullptr, "temp"},
        {"rule 2 object without filename", R"({"8":{"audio":{"type":"temp"}}})", nullptr},
        {"rule 3 array",
         R"({"8":{"audio":[{"filename":"x.mp3"},{"filename":"a.wav","subfolder":"voices","type":"output"}]}})", "a.wav",
         "voices", "output"},
        {"rule 4 filename", R"({"8":{"filename":"C:a.wav"}})", "a.wav"},
        {"rule 5 path", R"({"8":{"path":"/srv/out/a.wav"}})", "a.wav"},
        {"rule 6 array of nodes", R"({"8":[{"x":1},{"audio":{"filename":"b.wav"}}]})", "b.wav"},
        {"node 10 before node 8", R"({"8":{"audio":"eight.wav"},"10":{"audio":"ten.wav"}})", "ten.wav"},
        {"case counts", R"({"8":{"audio":"a.WAV"}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = choose_output_audio(json::parse(c.outputs).value());
        // Without an expected name there is nothing to look into, and going on would read an empty
        // result.
        if (!c.filename) {
            EXPECT_FALSE(chosen);
            continue;
        }
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->filename, c.filename);
        // A null pointer in the table stands for an absent value, so a subfolder wrongly returned
        // as empty text would fail here.
        EXPECT_EQ(chosen->subfolder, c.subfolder ? std::optional<std::string>(c.subfolder) : std::nullopt);
        EXPECT_EQ(chosen->type, c.type ? std::optional<std::string>(c.type) : std::nullopt);
    }
}

// This search ignores node shapes and walks nested arrays and objects. It reduces "x/deep.wav" to
// its file name, treats an empty subfolder as absent, accepts a bare text in an array, and finds
// nothing where there is only an mp3.
TEST(VoiceDesignHistory, DeepSearch) {
    auto found = find_audio_deep(json::parse(R"({"a":[1,{"b":{"subfolder":"s","filename":"x/deep.wav"}}]})").value());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename, "deep.wav");
    EXPECT_EQ(found->subfolder, "s");
    EXPECT_EQ(find_audio_deep(json::parse(R"({"a":{"subfolder":"","filename":"e.wav"}})").value())->subfolder,
              std::nullopt);
    EXPECT_EQ(find_audio_deep(json::parse(R"(["n", "t.wav"])").value())->filename, "t.wav");
    EXPECT_FALSE(find_audio_deep(json::parse(R"({"a":"x.mp3","b":[null]})").value()));
}

TEST(VoiceDesignDownload, ViewAddresses) {
    struct Case {
        ChosenAudio audio;
        const char* expected;
    };
    // The type "output" is left out of the address, while "temp" is written. An empty subfolder is
    // dropped with "output" but kept as "subfolder=" with "temp". Values are percent-encoded as
    // UTF-8, a space becoming %20, so a name containing & or = cannot split the query.
    const Case cases[] = {
        {{"a.wav", "voices", "output"}, "B/view?filename=a.wav&subfolder=voices"},
        {{"a.wav", "", "temp"}, "B/view?filename=a.wav&type=temp&subfolder="},
        {{"a.wav", "v 1", "temp"}, "B/view?filename=a.wav&type=temp&subfolder=v%201"},
        {{"林 a.wav", std::nullopt, std::nullopt}, "B/view?filename=%E6%9E%97%20a.wav"},
        {{"a&b=c.wav", "", "output"}, "B/view?filename=a%26b%3Dc.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio_download_url("B", c.audio), c.expected);
}

TEST(VoiceDesignWav, CheckAndDuration) {
    auto silent = build_silent_wav();
    // A 44-byte header plus 96,000 bytes of samples. At 32,000 bytes per second that is the 3.0
    // seconds expected below.
    ASSERT_EQ(silent.size(), 96044u);
    EXPECT_TRUE(check_wav(silent));
    EXPECT_EQ(wav_duration(silent), 3.0);
    EXPECT_EQ(std::vector<std::uint8_t>(silent.begin() + 28, silent.begin() + 34),
              (std::vector<std::uint8_t>{0x00, 0x7d, 0x00, 0x00, 2, 0}));  // byte rate 32000, block align 2
    // The duration is the data size divided by the byte rate. At 24 kHz with 16-bit mono the rate
    // is 48,000, and at 16 kHz stereo it is 64,000, so all three files last one second.
    EXPECT_EQ(wav_duration(bytes_of(fakes::make_wav(32000))), 1.0);
    EXPECT_EQ(wav_duration(bytes_of(fakes::make_wav(48000, 24000))), 1.0);
    EXPECT_EQ(wav_duration(bytes_of(fakes::make_wav(64000, 16000, 2))), 1.0);
    // A file without samples is given 3.0 seconds instead of 0, the same length as the silent
    // placeholder.
    EXPECT_EQ(wav_duration(bytes_of(fakes::make_wav(0))), 3.0);
    // No usable byte rate: 16 kHz 16-bit mono is assumed.
    auto odd = bytes_of(fakes::make_wav(32000));
    // Bytes 28 to 31 hold the byte rate. With zero there the division is impossible, and the
    // fallback rate of 32,000 gives 32000 / 32000 = 1.0.
    std::fill(odd.begin() + 28, odd.begin() + 32, 0);
    EXPECT_EQ(wav_duration(odd), 1.0);

    // The size counts the whole input of 23 bytes, but the magic lists just the first 16, which
    // end after "page".
    EXPECT_EQ(check_wav(bytes_of("<html>error page</html>")).error(),
              "Downloaded file is not a valid WAV audio (size=23, magic=[60, 104, 116, 109, 108, 62, 101, 114, 114, "
              "111, 114, 32, 112, 97, 103, 101])");
    // Input shorter than 16 bytes is listed in full, and "RIFF" alone does not make a WAV.
    EXPECT_EQ(check_wav(bytes_of("RIFF")).error(),
              "Downloaded file is not a valid WAV audio (size=4, magic=[82, 73, 70, 70])");
}

// Runs the whole design against a fake ComfyUI: queue the workflow, poll the history, download the
// chosen file, check it and store it as an asset of p1.
class VoiceDesign : public asset_test::AssetTest {
  protected:
    void SetUp() override {
        add_project("p1", std::nullopt);
        settings.clock = &clock;
        // Five attempts keep the case of a job that never finishes short, and the number reappears
        // in the expected error texts.
        settings.history_attempts = 5;
    }
    // The name carries spaces on purpose. They must survive in the workflow but not in the file
    // name that is guessed from it.
    Result<VoiceDesignResult> design(std::string base) {
        return run_comfyui_voice_design(folders, settings, "p1", base, " Lin ", "calm");
    }
    std::string stored(const VoiceDesignResult& result) {
        return test_support::read_file(resolve_asset_file_ref(folders, result.asset_id).value());
    }

    // The settings hold a plain pointer to the clock, so the clock is declared first and outlives
    // them.
    test_support::ManualClock clock;
    AssetSettings settings;
    fakes::FakeComfyUI comfyui;
};

TEST_F(VoiceDesign, FinishedJobWithAudio) {
    const std::string wav = fakes::make_wav(48000, 24000);
    comfyui.add_file("a.wav", wav);
    // The entry is held back for 2 history requests, so the third finds it. The count of 3
    // requests below checks this.
    comfyui.set_entry(fakes::finished_entry_with_audio("a.wav", "voices"), 2);
    // The extra slashes must be trimmed from the base address, or the requests would miss the
    // paths counted below.
    auto result = design(comfyui.base_url() + "//");
    ASSERT_TRUE(result) << result.error();
    // 48,000 bytes at 24 kHz with 16-bit mono are 48,000 bytes per second, hence one second.
    EXPECT_EQ(result->duration, 1.0);
    EXPECT_EQ(stored(*result), wav);
    EXPECT_EQ(to_json_text(*result), R"({"assetId":")" + result->asset_id + R"(","duration":1.0})");
    auto queued = comfyui.server().requests_to("POST", "/prompt");
    ASSERT_EQ(queued.size(), 1u);
    // Both sides are parsed before they are compared, so key order and spacing in the request body
    // do not matter.
    EXPECT_EQ(queued[0].json(),
              nlohmann::json::parse(json::to_compact(Value{{"prompt", voice_design_workflow(" Lin ", "calm")}})));
    EXPECT_EQ(comfyui.server().requests_to("GET", "/history/prompt-1").size(), 3u);
    auto views = comfyui.server().requests_to("GET", "/view");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].target, "/view?filename=a.wav&subfolder=voices");
}

// A status ends the polling here even though completed is false. The same empty outputs without a
// status count as unfinished in the Failures test. With no file to fetch, the job still succeeds
// and stores the 3-second placeholder.
TEST_F(VoiceDesign, FinishedJobWithoutAudioStoresSilence) {
    comfyui.set_entry({{"outputs", Value::object()}, {"status", {{"completed", false}}}});
    auto result = design(comfyui.base_url());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->duration, 3.0);
    auto silent = build_silent_wav();
    EXPECT_EQ(stored(*result), std::string(silent.begin(), silent.end()));
}

// When the entry names no file, the trimmed character name plus ".wav" is tried before silence is
// used. The 16,000 bytes at 32,000 per second give 0.5 seconds, which tells the download apart
// from the 3.0-second placeholder.
TEST_F(VoiceDesign, ConventionNameDownloadedWhenTheFinishedEntryNamesNothing) {
    comfyui.add_file("Lin.wav", fakes::make_wav(16000));
    comfyui.set_entry({{"status", {{"done", true}}}}, 1);
    auto result = design(comfyui.base_url());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->duration, 0.5);
    EXPECT_EQ(comfyui.server().requests_to("GET", "/view")[0].target, "/view?filename=Lin.wav");
}

// The steps share one fake server, and each new route replaces the one before it. The queueing
// failures come last because a replaced /prompt route keeps later calls from reaching the history.
TEST_F(VoiceDesign, Failures) {
    // A job that never finishes.
    comfyui.set_entry({{"outputs", Value::object()}});
    EXPECT_EQ(design(comfyui.base_url()).error(), "ComfyUI job prompt-1 did not finish in 5 attempts");
    // A history that never answers with JSON.
    comfyui.server().on("GET", "/history/prompt-1", test_support::Reply::text(200, "busy"));
    EXPECT_EQ(design(comfyui.base_url()).error(), "ComfyUI history did not answer in 5 attempts");
    // Neither of the two timeouts may leave a file behind. Silence is stored for a finished job,
    // not for one that gave no answer.
    EXPECT_EQ(asset_test::names_in(fallback_assets("p1")).size(), 0u);
    // A chosen file that is not WAV data.
    comfyui.server().on("GET", "/history/prompt-1",
                        test_support::Reply::json(200, {{"prompt-1", fakes::finished_entry_with_audio("x.wav")}}));
    // The name ends in .wav, so the file is chosen and downloaded, and it is the content check
    // that refuses it. The text is 17 bytes long, so its last letter is missing from the 16
    // listed.
    comfyui.add_file("x.wav", "ID3 mp3 data here");
    EXPECT_EQ(
        design(comfyui.base_url()).error(),
        "Downloaded file is not a valid WAV audio (size=17, magic=[73, 68, 51, 32, 109, 112, 51, 32, 100, 97, 116, "
        "97, 32, 104, 101, 114])");
    // Queueing.
    comfyui.server().on("POST", "/prompt", test_support::Reply::json(200, {{"prompt_id", 7}}));
    // The id has to be a text. The number 7 is treated like a missing id.
    EXPECT_EQ(design(comfyui.base_url()).error(), "No prompt_id in queue response");
    comfyui.server().on("POST", "/prompt", test_support::Reply::text(500, "boom"));
    EXPECT_EQ(design(comfyui.base_url()).error(), "Queue failed with status 500 Internal Server Error: boom");
    auto dead = design("http://127.0.0.1:1");
    ASSERT_FALSE(dead);
    // The rest of the message comes from the failed connection and may differ between systems, so
    // just the beginning is compared.
    EXPECT_TRUE(dead.error().starts_with("Failed to queue prompt: ")) << dead.error();
}

}  // namespace
