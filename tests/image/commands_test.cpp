// The persisting and node-image commands through the real road: permission
// check, dispatcher, argument reading, task, reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "commands/image/codec/image.h"
#include "core/base64.h"
#include "image_fixtures.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace {

using image_test::kHelloName;

// Drives the image commands by name through a headless application, so each test sees what the
// page would see: a success flag and a JSON text. SetUp points the data folder at a temporary
// directory and then starts a new application, so the fixture's tests share no project root and no
// stored images. Where the exact reply matters, a test compares the text from outcome(); where a
// reply is parsed or fed into the next command, it calls app->invoke itself. The last test stands
// outside the fixture because it needs its own home, configuration and data folders in place
// before its application is built.
class ImageCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        // Built only after the variable is set, so that the paths it reports lie under the
        // temporary folder. With the order reversed, app_data could name the real data folder of
        // whoever runs the tests.
        app = std::make_unique<test_support::HeadlessApp>();
        app_data = app->handle().paths().app_data;
        // This is only a path: the folder is not created here, so a command that stores an image
        // has to make the root, the project folder and its images folder itself.
        root = (temp.path() / "projects").string();
    }

    // The reply as "ok: {json}" or "error: {json}".
    std::string outcome(const std::string& cmd, fw::Json args) {
        // The arguments arrive by value and are moved on, so the table tests can pass them from a
        // const case without losing them.
        auto reply = app->invoke(cmd, std::move(args));
        // The JSON is appended as it came, so a text reply keeps its quotes: a path reads ok:
        // "/a/b.png", and an error message is quoted in the same way.
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }

    // Declared before app, because members are destroyed in reverse order: the application shuts
    // down while the object for its folder still exists.
    test_support::TempDir temp;
    std::unique_ptr<test_support::HeadlessApp> app;
    std::filesystem::path app_data;
    std::string root;
};

// The bytes "hello" as the page sends them.
const fw::Json kHello = fw::Json::array({104, 101, 108, 108, 111});

}  // namespace

TEST_F(ImageCommands, PersistImageBinaryRepliesTheWholePathAndLeavesADiagnosticLine) {
    // The diagnostic line needs this folder to be there already. The command does not create it,
    // as the second half of the test shows, so the test makes it by hand.
    std::filesystem::create_directories(app_data);
    test_support::LogCapture logs;
    // The file name depends on the content and not on the request: the same kHelloName returns
    // below with another extension. "JPEG" is folded to jpg, both in the name and in the log.
    const std::string path = root + "/p1/images/" + kHelloName + ".jpg";
    EXPECT_EQ(outcome("persist_image_binary",
                      {{"bytes", kHello}, {"extension", "JPEG"}, {"projectRoot", root}, {"projectId", "p1"}}),
              "ok: \"" + path + "\"");
    // The size counts the five bytes of "hello". Comparing the whole diagnostic file with this one
    // line also proves that a call appends it just once.
    const std::string line = "persist_image_binary ok: \"" + path + "\" size=5";
    EXPECT_EQ(test_support::read_file(app_data / "persist_debug.log"), line + "\n");
    EXPECT_TRUE(logs.contains(line));
    EXPECT_TRUE(logs.contains("diagnostic appended: \"" + (app_data / "persist_debug.log").string() + "\""));
    auto messages = logs.messages(logging::Level::Info);
    // The elapsed time differs from run to run, so only the text on either side of the number is
    // compared.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.starts_with("persist_image_binary done: bytes=5, ext=jpg, elapsed=") && message.ends_with("ms");
    }));

    // Without the application data folder the call still succeeds; the line is
    // lost.
    std::filesystem::remove_all(app_data);
    // A second capture is needed because the first call did log "diagnostic appended"; the loop
    // below must look at the second call's messages alone.
    test_support::LogCapture quiet;
    // A null extension counts as none and the file becomes a png. The content does not decide
    // this, as "hello" is no picture at all.
    EXPECT_EQ(outcome("persist_image_binary",
                      {{"bytes", kHello}, {"extension", nullptr}, {"projectRoot", root}, {"projectId", "p1"}}),
              "ok: \"" + root + "/p1/images/" + kHelloName + ".png\"");
    EXPECT_FALSE(std::filesystem::exists(app_data));
    for (const auto& message : quiet.messages(logging::Level::Info))
        EXPECT_FALSE(message.starts_with("diagnostic appended")) << message;
}

// A backslash is part of a name here: a project folder holding one is answered as written, and the
// next command finds the image under the path it was given.
TEST_F(ImageCommands, AFolderWithABackslashIsAnsweredAsWritten) {
    // The literal holds one backslash, so this is a single folder name and not two levels. A step
    // that turned it into a slash would store the image elsewhere and break the prefix check
    // below.
    const std::string odd_root = (temp.path() / "my\\projects").string();
    // A real picture, unlike the "hello" bytes used elsewhere, since the split further down has to
    // cut it into cells.
    const auto png = image_test::png_of(image_test::gradient(4, 2));
    fw::Json bytes = fw::Json::array();
    for (auto byte : png)
        bytes.push_back(byte);
    // The extension key is left out altogether here, while the test above sends null; the command
    // accepts both.
    auto stored =
        app->invoke("persist_image_binary", {{"bytes", bytes}, {"projectRoot", odd_root}, {"projectId", "p1"}});
    ASSERT_TRUE(stored.ok) << stored.json;
    // The reply is parsed rather than compared as text, because JSON writes the backslash escaped
    // and the raw reply would not match the path on disk.
    const std::string path = fw::Json::parse(stored.json);
    EXPECT_TRUE(path.starts_with(odd_root + "/p1/images/")) << path;
    EXPECT_EQ(test_support::read_file(path), std::string(png.begin(), png.end()));

    auto split =
        app->invoke("split_image_source",
                    {{"source", path}, {"rows", 1}, {"cols", 2}, {"projectRoot", odd_root}, {"projectId", "p1"}});
    ASSERT_TRUE(split.ok) << split.json;
    EXPECT_EQ(fw::Json::parse(split.json).size(), 2u);
    auto loaded = app->invoke("load_image", {{"filePath", path}});
    EXPECT_TRUE(loaded.ok) << loaded.json;
}

// Refusals come in two forms. A value of the wrong JSON type is refused with a message naming the
// argument and the command, while a value of the right type that is empty gets the command's own
// short message.
TEST_F(ImageCommands, ArgumentsAreCheckedFirst) {
    struct Case {
        const char* cmd;
        fw::Json args;
        std::string outcome;
    };
    // Blanks and line breaks alone count as an empty source. In the last case the data URL decodes
    // to "hello", which is not empty but has no known image format, so it fails only when the
    // dimensions are read.
    const Case cases[] = {
        {"persist_image_binary",
         {{"bytes", "aGVsbG8="}},
         R"(error: "invalid args `bytes` for command `persist_image_binary`: invalid type: string \"aGVsbG8=\", expected a sequence")"},
        {"persist_image_binary", {{"bytes", fw::Json::array()}}, R"(error: "Image bytes are empty")"},
        {"persist_image_source", {{"source", " \n "}}, R"(error: "Image source is empty")"},
        {"prepare_node_image_binary", {{"bytes", fw::Json::array()}}, R"(error: "Image bytes are empty")"},
        {"prepare_node_image_source", {{"source", "  "}}, R"(error: "Image source is empty")"},
        {"prepare_node_image_source",
         {{"source", "data:image/png;base64,aGVsbG8="}, {"projectRoot", "/tmp"}},
         R"(error: "Failed to parse image dimensions: The image format could not be determined")"},
    };
    for (const auto& c : cases) {
        // Two of the commands occur twice in the table, so this trace alone does not name the
        // case; the expected text in the failure does.
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(outcome(c.cmd, c.args), c.outcome);
    }
    auto negative = outcome("prepare_node_image_binary", {{"bytes", kHello}, {"maxPreviewDimension", -1}});
    EXPECT_TRUE(negative.starts_with("error: \"invalid args `maxPreviewDimension`")) << negative;
}

TEST_F(ImageCommands, PersistImageSourceRewritesAndRepliesRelativeToTheRoot) {
    const fw::Json args = {
        {"source", "  data:image/png;base64,aGVsbG8=  "}, {"projectRoot", root}, {"projectId", "p1"}};
    // The reply starts at the project folder, whereas persist_image_binary answers with the whole
    // path for the same root and project.
    const std::string reply = std::string("ok: \"p1/images/") + kHelloName + ".png\"";
    EXPECT_EQ(outcome("persist_image_source", args), reply);
    // Sent twice on purpose: the name follows from the content, so the second call must land on
    // the same file and leave one entry in the folder. A leftover temporary file would be counted
    // too.
    EXPECT_EQ(outcome("persist_image_source", args), reply);
    auto folder = std::filesystem::path(root) / "p1" / "images";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_EQ(test_support::read_file(folder / (std::string(kHelloName) + ".png")), "hello");

    // The project id becomes a folder name under the root, so one that would climb out of it with
    // ".." has to be refused instead of followed.
    auto unsafe =
        outcome("persist_image_source",
                {{"source", "data:image/png;base64,aGVsbG8="}, {"projectRoot", root}, {"projectId", "../escape"}});
    EXPECT_TRUE(unsafe.starts_with("error: \"invalid project id")) << unsafe;
}

TEST_F(ImageCommands, PrepareNodeImageRepliesTheRecord) {
    // 3000 by 20 divided by 20 gives the ratio 150:1. The long side is also far above the preview
    // limit of 100, so the preview has to be a file of its own and the two paths must differ.
    auto png = image_test::png_of(image_test::gradient(3000, 20));
    fw::Json bytes = fw::Json::array();
    for (auto byte : png)
        bytes.push_back(byte);
    auto reply =
        app->invoke("prepare_node_image_binary",
                    {{"bytes", bytes}, {"maxPreviewDimension", 100}, {"projectRoot", root}, {"projectId", "p1"}});
    ASSERT_TRUE(reply.ok) << reply.json;
    auto record = fw::Json::parse(reply.json);
    EXPECT_EQ(record["aspectRatio"], "150:1");
    EXPECT_NE(record["imagePath"], record["previewImagePath"]);
    EXPECT_TRUE(record["previewImagePath"].get<std::string>().ends_with(".png"));
    // Checked on the raw text, because a lookup by key would not show which field comes first.
    EXPECT_EQ(reply.json.find("{\"imagePath\":"), 0u);

    // A stored image is itself a valid source, here with a blank in front. The reply names the
    // same file, so preparing it again does not produce a second original.
    auto from_source = app->invoke(
        "prepare_node_image_source",
        {{"source", " " + record["imagePath"].get<std::string>()}, {"projectRoot", root}, {"projectId", "p1"}});
    ASSERT_TRUE(from_source.ok) << from_source.json;
    EXPECT_EQ(fw::Json::parse(from_source.json)["imagePath"], record["imagePath"]);
}

TEST_F(ImageCommands, StoryboardCommandsThroughTheRoad) {
    const std::string png = base64_encode(image_test::png_of(image_test::gradient(4, 2)));
    auto split =
        app->invoke("split_image", {{"imageBase64", png}, {"rows", 1}, {"cols", 2}, {"lineThickness", nullptr}});
    ASSERT_TRUE(split.ok) << split.json;
    EXPECT_EQ(fw::Json::parse(split.json).size(), 2u);

    // split_image takes bare base64, while the commands below take a source; this puts the same
    // bytes into a data URL for them.
    const std::string frame = "data:image/png;base64," + png;
    struct Case {
        const char* cmd;
        fw::Json args;
        std::string outcome;
    };
    // An array is read as the payload's fields in order, so an empty one is reported as too short
    // and not as the wrong type. Reading metadata from a picture that carries none is a success
    // with null, not an error.
    const Case cases[] = {
        {"crop_image_source",
         {{"payload", {{"aspectRatio", "1:1"}}}},
         R"(error: "invalid args `payload` for command `crop_image_source`: missing field `source`")"},
        {"merge_storyboard_images",
         {{"payload", fw::Json::array()}},
         R"(error: "invalid args `payload` for command `merge_storyboard_images`: invalid length 0, expected struct MergeStoryboardImagesPayload with 16 elements")"},
        {"embed_storyboard_image_metadata",
         {{"source", frame}, {"metadata", {{"gridRows", 1}, {"gridCols", 1}}}},
         R"(error: "invalid args `metadata` for command `embed_storyboard_image_metadata`: missing field `frameNotes`")"},
        {"read_storyboard_image_metadata", {{"source", frame}}, "ok: null"},
        {"split_image_source", {{"source", " "}, {"rows", 1}, {"cols", 1}}, R"(error: "Image source is empty")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(outcome(c.cmd, c.args), c.outcome);
    }

    auto embedded = app->invoke("embed_storyboard_image_metadata",
                                {{"source", frame},
                                 {"metadata", {{"frameNotes", {"一", "二"}}, {"gridCols", 2}, {"gridRows", 1}}},
                                 {"projectRoot", root}});
    ASSERT_TRUE(embedded.ok) << embedded.json;
    // The reply of the embedding command is used directly as the source here. The fields come back
    // in the reply's own order, rows before columns, though they were sent the other way round,
    // and the notes return unescaped.
    EXPECT_EQ(outcome("read_storyboard_image_metadata", {{"source", fw::Json::parse(embedded.json)}}),
              R"(ok: {"gridRows":1,"gridCols":2,"frameNotes":["一","二"]})");

    auto merged = app->invoke("merge_storyboard_images", {{"payload",
                                                           {{"frameSources", {frame}},
                                                            {"rows", 1},
                                                            {"cols", 1},
                                                            {"cellGap", 0},
                                                            {"outerPadding", 0},
                                                            {"noteHeight", 0},
                                                            {"fontSize", 10},
                                                            {"backgroundColor", "#000"},
                                                            {"maxDimension", 0}}},
                                                          {"projectRoot", root}});
    ASSERT_TRUE(merged.ok) << merged.json;
    EXPECT_EQ(merged.json.find("{\"imagePath\":"), 0u);
    // The 4 by 2 frame ends up in a cell of 8 by 8 even without gap, padding or notes, so callers
    // must take the cell size from the reply and not from the frame.
    EXPECT_NE(merged.json.find(R"("cellWidth":8,"cellHeight":8,)"), std::string::npos) << merged.json;

    // With neither ratio nor rectangle the default centred square applies, here 2 by 2 pixels out
    // of 4 by 2.
    auto cropped = app->invoke("crop_image_source", {{"payload", {{"source", frame}}}, {"projectRoot", root}});
    ASSERT_TRUE(cropped.ok) << cropped.json;
}

TEST(ImageSaveCommands, FoldersComeFromTheUsersDirectories) {
    test_support::TempDir temp;
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv calls below.
    // After this, saved_config serves only to tell whether the variable was set at all.
    const std::string saved_config_text = saved_config ? saved_config : "";
    ::setenv("HOME", (temp / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    // The download folder is looked up in this file and $HOME is expanded, so "$HOME/Fetched"
    // leads to home/Fetched in the temporary directory. Written before the application starts, so
    // it is there whenever the lookup happens.
    test_support::write_file(temp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    {
        // The inner block ends the application's life before the environment is put back.
        test_support::HeadlessApp app;
        auto outcome = [&](const std::string& cmd, fw::Json args) {
            auto reply = app.invoke(cmd, std::move(args));
            return (reply.ok ? "ok: " : "error: ") + reply.json;
        };
        const std::string source = "data:image/png;base64,aGVsbG8=";
        EXPECT_EQ(outcome("save_image_source_to_downloads", {{"source", source}, {"suggestedFileName", "shot.png"}}),
                  "ok: \"" + (temp / "home" / "Fetched" / "shot.png").string() + "\"");
        // A null category falls back to the folder "grid". The file name after "debug-" is not
        // fixed, so only the beginning is compared.
        auto debug = outcome("save_image_source_to_app_debug_dir", {{"source", source}, {"category", nullptr}});
        const std::string debug_folder = (temp / "data" / "com.tarnis.copilot" / "debug" / "grid").string();
        EXPECT_TRUE(debug.starts_with("ok: \"" + debug_folder + "/debug-")) << debug;
        EXPECT_EQ(outcome("save_image_source_to_directory", {{"source", source}, {"targetDir", " "}}),
                  R"(error: "Target directory is empty")");
        // A target without an extension gets .png, in line with the data URL's type, and the reply
        // names the path really written. The next two calls read that file back.
        EXPECT_EQ(outcome("save_image_source_to_path", {{"source", source}, {"targetPath", (temp / "p").string()}}),
                  "ok: \"" + (temp / "p.png").string() + "\"");
        EXPECT_EQ(outcome("load_image", {{"filePath", (temp / "p.png").string()}}),
                  "ok: \"data:image/png;base64,aGVsbG8=\"");
        EXPECT_EQ(outcome("read_image_file_bytes", {{"imagePath", (temp / "p.png").string()}}),
                  R"(ok: {"base64":"aGVsbG8=","mimeType":"image/png"})");
        // The last three calls fail on their arguments, so the test needs neither a clipboard nor
        // a network.
        EXPECT_EQ(outcome("copy_image_source_to_clipboard", {{"source", "  "}}), R"(error: "Image source is empty")");
        EXPECT_EQ(outcome("download_asset_to_path", {{"url", "ftp://x"}, {"targetPath", "/tmp/x"}}),
                  R"(error: "仅支持 http/https 地址: ftp://x")");
        EXPECT_EQ(
            outcome("download_asset_to_local", {{"url", 5}}),
            R"(error: "invalid args `url` for command `download_asset_to_local`: invalid type: integer `5`, expected a string")");
    }
    ::setenv("HOME", saved_home.c_str(), 1);
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    if (saved_config)
        ::setenv("XDG_CONFIG_HOME", saved_config_text.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
