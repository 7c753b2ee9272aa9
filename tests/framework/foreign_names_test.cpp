// Names that are not UTF-8 (folders named under another code page, archives unpacked from another system)
// through tarnis-headless: the program lives, every line it prints is UTF-8, a path the page would use
// again is refused in plain words that show it as well as they can, and a listing shows such names with
// replacement characters. In process: the file dialogs' answers.
#include <gtest/gtest.h>

#include <fstream>

#include "support/headless_app.h"
#include "support/headless_runner.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using test_support::invoke;

struct ForeignName {
    const char* what;
    std::string bytes;
    std::string shown;  // as a reply shows it
};

const ForeignName kForeignNames[] = {
    {"GBK 文档", "\xCE\xC4\xB5\xB5", "\uFFFD\u0135\uFFFD"},
    {"a lone 0xFF", "x\xFFy", "x\uFFFDy"},
    {"an overlong sequence", "\xC0\xAF", "\uFFFD\uFFFD"},
    {"a cut sequence", "\xE6\x96", "\uFFFD"},
};

constexpr std::string_view kRename = "请在文件管理器里把它改成别的名字后再试";

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The user folders, the temporary folder and the working folder all named so; HOME too, in a run of its own.
TEST(ForeignNames, PathsAreRefusedInPlainWordsAndListingsShowThem) {
    for (const auto& name : kForeignNames) {
        SCOPED_TRACE(name.what);
        test_support::HeadlessRunner runner;
        const auto folder = runner.home() / name.bytes;
        std::filesystem::create_directories(folder);
        write_file(runner.home() / "board" / "assets" / (name.bytes + ".png"), "png");
        write_file(runner.config_home() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/" + name.bytes +
                                                                "\"\nXDG_DOWNLOAD_DIR=\"$HOME/" + name.bytes +
                                                                "\"\nXDG_DESKTOP_DIR=\"$HOME/" + name.bytes + "\"\n");
        runner.set_env("TMPDIR", folder.string());
        runner.set_working_dir(folder);
        const std::string shown_folder = (runner.home() / name.shown).string();
        auto run = runner.run({
            invoke("plugin:path|resolve_directory", {{"directory", "Document"}}),
            invoke("plugin:path|resolve_directory", {{"directory", "Download"}}),
            invoke("plugin:path|resolve_directory", {{"directory", "Desktop"}}),
            invoke("plugin:path|resolve_directory", {{"directory", "Temp"}}),
            invoke("plugin:path|resolve", {{"paths", {"note.txt"}}}),
            // Acting below the folder acts on the folder itself, never on a renamed one.
            invoke("plugin:fs|write_text_file",
                   {{"path", "note.txt"}, {"data", "kept"}, {"options", {{"baseDir", "Document"}}}}),
            invoke("plugin:fs|read_dir", {{"path", runner.home().string()}}),
            invoke("scan_storyboard_directory", {{"path", (runner.home() / "board").string()}}),
            // The page reads what the scan listed by the name it was given.
            invoke("read_text_file", {{"path", (runner.home() / "board" / "assets" / (name.shown + ".png")).string()}}),
            invoke("plugin:app|version"),
        });
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        for (const auto& line : run.lines)
            ASSERT_TRUE(line.is_object()) << "a line that is not JSON in UTF-8: " << line.dump();
        auto replies = run.replies();
        ASSERT_EQ(replies.size(), 10u) << run.stderr_text;
        for (int refused : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(replies[refused].dump());
            ASSERT_FALSE(replies[refused]["ok"].get<bool>());
            const auto error = replies[refused]["error"].get<std::string>();
            EXPECT_NE(error.find("“" + shown_folder), std::string::npos);
            EXPECT_NE(error.find(kRename), std::string::npos);
        }
        EXPECT_TRUE(replies[5]["ok"].get<bool>()) << replies[5].dump();
        std::ifstream note(folder / "note.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "kept");
        ASSERT_TRUE(replies[6]["ok"].get<bool>()) << replies[6].dump();
        std::vector<std::string> names;
        for (const auto& entry : replies[6]["value"])
            names.push_back(entry["name"].get<std::string>());
        EXPECT_NE(std::find(names.begin(), names.end(), name.shown), names.end()) << replies[6].dump();
        ASSERT_TRUE(replies[7]["ok"].get<bool>()) << replies[7].dump();
        EXPECT_EQ(replies[7]["value"]["assets"][0]["fileName"], name.shown + ".png") << replies[7].dump();
        ASSERT_FALSE(replies[8]["ok"].get<bool>()) << replies[8].dump();
        EXPECT_EQ(replies[8]["error"].get<std::string>().find("“" + (runner.home() / "board" / "assets").string()), 0u)
            << replies[8].dump();
        EXPECT_NE(replies[8]["error"].get<std::string>().find(kRename), std::string::npos) << replies[8].dump();
        EXPECT_TRUE(replies[9]["ok"].get<bool>());
    }
}

TEST(ForeignNames, AHomeSoNamedIsRefusedAndTheProgramStarts) {
    test_support::HeadlessRunner runner;
    const auto home = runner.home() / "\xFF";
    std::filesystem::create_directories(home);
    runner.set_env("HOME", home.string());
    auto run = runner.run({invoke("plugin:path|resolve_directory", {{"directory", "Home"}}),
                           invoke("plugin:path|resolve_directory", {{"directory", "AppData"}})});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    auto replies = run.replies();
    ASSERT_EQ(replies.size(), 2u) << run.stderr_text;
    EXPECT_FALSE(replies[0]["ok"].get<bool>());
    EXPECT_NE(replies[0]["error"].get<std::string>().find(kRename), std::string::npos) << replies[0].dump();
    EXPECT_TRUE(replies[1]["ok"].get<bool>()) << "the data folder is named by its own variable";
}

constexpr const char* kPicture = "data:image/png;base64,aGVsbG8=";

// The regular files anywhere under the folder.
int files_under(const std::filesystem::path& folder) {
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        count += it->is_regular_file() ? 1 : 0;
    return count;
}

// Each reply refused with the rename words that name the folder.
void expect_refused(const test_support::HeadlessResult& run, std::size_t count, const std::string& shown_folder) {
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    auto replies = run.replies();
    ASSERT_EQ(replies.size(), count) << run.stderr_text;
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.dump());
        ASSERT_FALSE(reply["ok"].get<bool>());
        const auto error = reply["error"].get<std::string>();
        EXPECT_NE(error.find("“" + shown_folder), std::string::npos);
        EXPECT_NE(error.find(kRename), std::string::npos);
    }
}

// A picture goes where the page can name it or is refused before anything is written: never written and
// then refused, so a retry never leaves another copy.
TEST(ForeignNames, APictureIsNeverWrittenAndThenRefused) {
    const std::string gbk = "\xCE\xC4\xB5\xB5";  // 文档
    const std::string gbk_shown = "\uFFFD\u0135\uFFFD";
    {
        SCOPED_TRACE("a Downloads folder named in GBK");
        test_support::HeadlessRunner runner;
        const auto downloads = runner.home() / gbk;
        std::filesystem::create_directories(downloads);
        write_file(runner.config_home() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/" + gbk + "\"\n");
        const auto save =
            invoke("save_image_source_to_downloads", {{"source", kPicture}, {"suggestedFileName", "shot"}});
        expect_refused(runner.run({save, save, save}), 3, (runner.home() / gbk_shown).string());
        EXPECT_EQ(files_under(downloads), 0);
    }
    {
        SCOPED_TRACE("a home with a 0xFF byte and the data folder under it");
        test_support::HeadlessRunner runner;
        const auto home = runner.home() / "\xFF";
        std::filesystem::create_directories(home);
        runner.set_env("HOME", home.string());
        runner.set_env("XDG_DATA_HOME", std::nullopt);
        const auto save = invoke("save_image_source_to_app_debug_dir", {{"source", kPicture}, {"category", "grid"}});
        expect_refused(runner.run({save, save}), 2, (runner.home() / "\uFFFD").string());
        EXPECT_EQ(files_under(home / ".local/share/com.tarnis.copilot/debug"), 0);
    }
    {
        SCOPED_TRACE("the program itself in a folder named in GBK");
        test_support::HeadlessRunner runner;
        const auto folder = runner.home() / gbk;
        std::filesystem::create_directories(folder);
        std::error_code linked;
        std::filesystem::create_hard_link(runner.program(), folder / "tarnis-headless", linked);
        if (linked)
            std::filesystem::copy_file(runner.program(), folder / "tarnis-headless");
        runner.set_program(folder / "tarnis-headless");
        auto run = runner.run({invoke("persist_image_source", {{"source", kPicture}}),
                               invoke("persist_image_source", {{"source", kPicture}, {"projectId", "p1"}}),
                               invoke("get_default_project_dir")});
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        auto replies = run.replies();
        ASSERT_EQ(replies.size(), 3u) << run.stderr_text;
        // Projects without a folder keep their pictures in the application data folder then.
        const std::string data = (runner.app_data_dir() / "data").string();
        for (const auto& reply : replies) {
            SCOPED_TRACE(reply.dump());
            ASSERT_TRUE(reply["ok"].get<bool>());
            EXPECT_TRUE(reply["value"].get<std::string>().starts_with(data));
        }
        EXPECT_EQ(files_under(runner.app_data_dir() / "data"), 2);
        EXPECT_FALSE(std::filesystem::exists(folder / "data"));
    }
}

// The dialog answers after its call returned: a choice holding such a name is refused whole (the user
// renames it and chooses again), a choice of good names is answered as before.
TEST(ForeignNames, AChosenPathSoNamedIsRefused) {
    test_support::HeadlessApp app;
    auto& dialogs = app.backend().dialogs();
    for (const auto& name : kForeignNames) {
        SCOPED_TRACE(name.what);
        dialogs.answer_paths(std::vector<std::string>{"/ok.png", "/work/" + name.bytes + ".png"});
        auto reply = app.invoke("plugin:dialog|open", {{"options", {{"multiple", true}}}});
        EXPECT_FALSE(reply.ok);
        auto error = json::parse(reply.json).get<std::string>();
        EXPECT_NE(error.find("“/work/" + name.shown + ".png”"), std::string::npos) << error;
        dialogs.answer_paths(std::vector<std::string>{"/work/" + name.bytes});
        reply = app.invoke("plugin:dialog|save", {{"options", json::object()}});
        EXPECT_FALSE(reply.ok) << reply.json;
    }
    dialogs.answer_paths(std::vector<std::string>{"/work/文档"});
    auto reply = app.invoke("plugin:dialog|open", {{"options", {{"directory", true}}}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "\"/work/文档\"");
}

}  // namespace
