// The framework's own plug-ins and core commands through the real start-up, permission tables and
// headless back end, as a local page of the main window calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using fw::Json;
using test_support::HeadlessApp;

// Replies carry JSON text. A string is returned without its quotes and escapes so that errors can
// be compared as plain words; any other value is returned as JSON, so an unexpected reply still
// shows in the failure.
std::string text_of(const fw::InvokeReply& reply) {
    auto value = Json::parse(reply.json);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

class Plugins : public ::testing::Test {
  protected:
    std::filesystem::path home() const { return app.handle().paths().home; }
    fw::InvokeReply call(const std::string& cmd, Json args) { return app.invoke(cmd, std::move(args)); }
    // The expected value is JSON text compared character by character, so a string needs its
    // quotes, which callers add with dump(). The default, null, is the reply of a command that
    // returns nothing.
    void expect_ok(const std::string& cmd, Json args, const std::string& value = "null") {
        auto reply = call(cmd, std::move(args));
        EXPECT_TRUE(reply.ok) << cmd << ": " << reply.json;
        EXPECT_EQ(reply.json, value) << cmd;
    }
    void expect_error(const std::string& cmd, Json args, const std::string& text) {
        auto reply = call(cmd, std::move(args));
        EXPECT_FALSE(reply.ok) << cmd << ": " << reply.json;
        EXPECT_EQ(text_of(reply), text) << cmd;
    }
    // The fixture is built anew for each test, so the calls, dialogs and windows recorded by one
    // test are not seen by the next.
    HeadlessApp app;
};

TEST_F(Plugins, FileCommandsInsideTheScope) {
    auto dir = (home() / "work").string();
    // The work folder does not exist yet either, so recursive has to create three levels: work, a
    // and b.
    expect_ok("plugin:fs|mkdir", {{"path", dir + "/a/b"}, {"options", {{"recursive", true}}}});
    expect_ok("plugin:fs|write_text_file",
              {{"path", dir + "/a/b/note.txt"}, {"data", "你好\n"}, {"options", Json::object()}});
    // With append the second text goes after the first; the read that follows expects both in one
    // file.
    expect_ok("plugin:fs|write_text_file",
              {{"path", dir + "/a/b/note.txt"}, {"data", "more"}, {"options", {{"append", true}}}});
    expect_ok("plugin:fs|read_text_file", {{"path", dir + "/a/b/note.txt"}}, Json("你好\nmore").dump());
    expect_ok("plugin:fs|exists", {{"path", dir + "/a/b/note.txt"}}, "true");
    expect_ok("plugin:fs|exists", {{"path", dir + "/nothing"}}, "false");
    expect_ok("plugin:fs|write_file", {{"path", dir + "/bytes.bin"}, {"data", {0, 255, 7}}});
    expect_ok("plugin:fs|read_file", {{"path", dir + "/bytes.bin"}}, "[0,255,7]");
    // Bytes that travelled as bytes (a large typed array) are written as they are.
    expect_ok("plugin:fs|write_file", {{"path", dir + "/raw.bin"}, {"data", Json::binary({1, 0, 254})}});
    expect_ok("plugin:fs|read_file", {{"path", dir + "/raw.bin"}}, "[1,0,254]");
    // 256 is one more than a byte can hold, so the whole array is refused and not cut down to fit.
    expect_error("plugin:fs|write_file", {{"path", dir + "/raw.bin"}, {"data", {1, 256}}},
                 "invalid args `data` for command `write_file`: expected an array of bytes");
    expect_ok("plugin:fs|rename", {{"oldPath", dir + "/bytes.bin"}, {"newPath", dir + "/a/moved.bin"}});
    auto listing = call("plugin:fs|read_dir", {{"path", dir + "/a"}});
    ASSERT_TRUE(listing.ok) << listing.json;
    auto entries = Json::parse(listing.json);
    // A folder is listed in no fixed order, so the names are compared as a set. moved.bin appears
    // here because of the rename just before.
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"b", "moved.bin"}));
    // Without recursive, a folder that still has entries is not removed. 39 is the number Linux
    // gives this error.
    expect_error("plugin:fs|remove", {{"path", dir + "/a"}},
                 "failed to remove path: " + dir + "/a: Directory not empty (os error 39)");
    expect_ok("plugin:fs|remove", {{"path", dir + "/a"}, {"options", {{"recursive", true}}}});
    expect_ok("plugin:fs|exists", {{"path", dir + "/a"}}, "false");
}

TEST_F(Plugins, BaseFoldersResolveBelowTheNamedFolder) {
    // The relative path is accepted because baseDir names the folder it starts from; without one,
    // a relative path is forbidden, as the next test shows.
    expect_ok("plugin:fs|mkdir",
              {{"path", "Storyboards"}, {"options", {{"baseDir", "Document"}, {"recursive", true}}}});
    auto documents = app.handle().paths().documents;
    EXPECT_TRUE(std::filesystem::is_directory(documents / "Storyboards"));
    expect_ok("plugin:path|resolve_directory", {{"directory", "Document"}}, Json(documents.string()).dump());
    expect_ok("plugin:path|join", {{"paths", {documents.string(), "Storyboards", "a.json"}}},
              Json((documents / "Storyboards/a.json").string()).dump());
}

TEST_F(Plugins, FileCommandsOutsideTheScopeAreForbidden) {
    // Paths the scope does not name, parent-folder escapes, relative paths and drive letters.
    std::string escape = home().string() + "/../outside.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"/etc/hostname", "/etc/hostname"},
        {escape, std::filesystem::path(escape).lexically_normal().string()},
        {"relative.txt", "relative.txt"},
        {"G:/data/x.txt", "G:/data/x.txt"},
    };
    for (const auto& [path, shown] : cases) {
        SCOPED_TRACE(path);
        expect_error("plugin:fs|read_text_file", {{"path", path}}, "forbidden path: " + shown);
        expect_error("plugin:fs|write_text_file", {{"path", path}, {"data", "x"}}, "forbidden path: " + shown);
    }
    // The old path is inside the scope, so the error can only come from the new one: both ends of
    // a rename are checked.
    expect_error("plugin:fs|rename", {{"oldPath", (home() / "a").string()}, {"newPath", "/tmp/elsewhere"}},
                 "forbidden path: /tmp/elsewhere");
    expect_error("plugin:fs|exists", {{"path", "x"}, {"options", {{"baseDir", "Nowhere"}}}},
                 "unknown base directory: Nowhere");
}

TEST_F(Plugins, APathIsJudgedAsWritten) {
    // A workspace kept on another disk through a link in the home folder is the user's to use.
    namespace fs = std::filesystem;
    test_support::TempDir other_disk;
    test_support::write_file(other_disk / "outline.md", "第一集");
    // The link lies in the home folder and its target outside the scope. The commands below name
    // files through the link, so they are judged by the path as given and not by where it leads.
    fs::create_directory_symlink(other_disk.path(), home() / "workspace");
    const std::string workspace = (home() / "workspace").string();
    expect_ok("plugin:fs|read_text_file", {{"path", workspace + "/outline.md"}}, Json("第一集").dump());
    expect_ok("plugin:fs|mkdir", {{"path", workspace + "/ep01"}});
    expect_ok("plugin:fs|write_text_file", {{"path", workspace + "/ep01/draft.md"}, {"data", "草稿"}});
    expect_ok("plugin:fs|rename",
              {{"oldPath", workspace + "/ep01/draft.md"}, {"newPath", workspace + "/ep01/final.md"}});
    // Reading through the other folder's own path proves that the write and the rename reached the
    // real files behind the link.
    EXPECT_EQ(test_support::read_file(other_disk / "ep01" / "final.md"), "草稿");
    auto listing = call("plugin:fs|read_dir", {{"path", workspace}});
    ASSERT_TRUE(listing.ok) << listing.json;
    // The two entries are outline.md and ep01.
    EXPECT_EQ(Json::parse(listing.json).size(), 2u);
    expect_ok("plugin:fs|remove", {{"path", workspace + "/ep01"}, {"options", {{"recursive", true}}}});
    EXPECT_FALSE(fs::exists(other_disk / "ep01"));
    // The same files under their own names lie outside the scope, and a NUL never reaches the file system.
    const std::string own = (other_disk / "outline.md").string();
    expect_error("plugin:fs|read_text_file", {{"path", own}}, "forbidden path: " + own);
    // The length 16 keeps the NUL: 11 characters of /outline.md, the NUL and 4 of .txt. Cut at the
    // NUL, the path would name the existing outline.md, so the refusal must come before any such
    // cut.
    expect_error("plugin:fs|read_text_file", {{"path", workspace + std::string("/outline.md\0.txt", 16)}},
                 "invalid path");
}

TEST_F(Plugins, FileReadsTakeRegularFilesUpTo16MiB) {
    namespace fs = std::filesystem;
    const fs::path fifo = home() / "fifo";
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so the command
    // must refuse it without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // Seeking to 16 MiB and writing one byte gives a file of 16777217 bytes, one over the
        // limit, without writing the rest. The inner block closes the stream, so the byte is on
        // file before the read.
        std::ofstream big(home() / "big.bin", std::ios::binary);
        big.seekp(16 * 1024 * 1024);
        big.put('x');
    }
    expect_error("plugin:fs|read_text_file", {{"path", fifo.string()}},
                 "failed to open file at path: " + fifo.string() + ": not a regular file (a FIFO)");
    expect_error("plugin:fs|read_file", {{"path", (home() / "big.bin").string()}},
                 "failed to open file at path: " + (home() / "big.bin").string() +
                     ": file is larger than the limit of 16777216 bytes (16777217 bytes)");
}

TEST_F(Plugins, FileWriteFailuresAreReported) {
    // A plain file stands where the path needs a folder, so inner.txt cannot be created. Only the
    // start of the message is compared, which leaves the system's reason open.
    test_support::write_file(home() / "plain", "a file where a folder must go");
    auto reply = call("plugin:fs|write_text_file", {{"path", (home() / "plain/inner.txt").string()}, {"data", "x"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(text_of(reply).starts_with("failed to write file at path: " + (home() / "plain/inner.txt").string()))
        << reply.json;
    // With create set to false a missing file is an error, and a write does not bring it into
    // being.
    expect_error(
        "plugin:fs|write_text_file",
        {{"path", (home() / "new.txt").string()}, {"data", "x"}, {"options", {{"create", false}}}},
        "failed to open file at path: " + (home() / "new.txt").string() + ": No such file or directory (os error 2)");
    // With no arguments at all, the error names the first key the command needs.
    expect_error("plugin:fs|read_text_file", {},
                 "invalid args `path` for command `read_text_file`: command "
                 "read_text_file missing required key path");
}

TEST_F(Plugins, OpenerKeepsToItsScope) {
    expect_ok("plugin:opener|open_url", {{"url", "https://example.com/help"}});
    expect_ok("plugin:opener|open_url", {{"url", "mailto:help@example.com"}});
    expect_error("plugin:opener|open_url", {{"url", "file:///etc/passwd"}},
                 "Not allowed to open url file:///etc/passwd");
    // The program asked for is part of the refusal, so the message differs from the one for an
    // address alone.
    expect_error("plugin:opener|open_url", {{"url", "ftp://example.com/x"}, {"with", "firefox"}},
                 "Not allowed to open url ftp://example.com/x with firefox");
    test_support::write_file(home() / "render.png", "png");
    expect_ok("plugin:opener|reveal_item_in_dir", {{"paths", {(home() / "render.png").string()}}});
    expect_error("plugin:opener|reveal_item_in_dir", {{"paths", {(home() / "gone.png").string()}}},
                 "path does not exist: " + (home() / "gone.png").string());
    // open_path opens folders only: a file would be run by whatever the desktop ties to it.
    expect_ok("plugin:opener|open_path", {{"path", home().string()}});
    expect_error("plugin:opener|open_path", {{"path", (home() / "render.png").string()}},
                 "not a folder: " + (home() / "render.png").string());
    expect_error("plugin:opener|open_path", {{"path", (home() / "gone").string()}},
                 "path does not exist: " + (home() / "gone").string());
    auto calls = app.backend().opener().calls();
    // Four of the calls above succeed: two addresses, one reveal and one folder. The refused ones
    // leave no record, so they never reached the desktop's opener.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].targets, std::vector<std::string>{"https://example.com/help"});
    EXPECT_EQ(calls[2].kind, "reveal_items");
    EXPECT_EQ(calls[2].targets, std::vector<std::string>{(home() / "render.png").string()});
    EXPECT_EQ(calls[3].kind, "open_path");
    EXPECT_EQ(calls[3].targets, std::vector<std::string>{home().string()});
}

TEST_F(Plugins, AnOpeningTheDesktopRefusesIsRejectedWithItsReasonKeptInTheLog) {
    test_support::LogCapture log;
    const std::string reason = "Failed to find default application for content type 'inode/directory'";
    // From here on the back end turns down each opening with this reason, so both calls below pass
    // the scope and fail only at the desktop.
    app.backend().opener().refuse_with(reason);
    test_support::write_file(home() / "render.png", "png");
    expect_error("plugin:opener|reveal_item_in_dir", {{"paths", {(home() / "render.png").string()}}}, reason);
    expect_error("plugin:opener|open_url", {{"url", "https://example.com/help?token=secret"}}, reason);
    const auto warnings = log.messages(logging::Level::Warn);
    // One warning for each failed call, in the order of the calls. The page gets the bare reason,
    // while the log also says what was to be opened.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "cannot show " + (home() / "render.png").string() + " in its folder: " + reason);
    // An address is logged without its query, which may carry a token.
    EXPECT_EQ(warnings[1], "cannot open https://example.com/help: " + reason);
}

TEST_F(Plugins, DialogsAnswerWithTheChosenButtonOrPaths) {
    // No answer has been set yet, so the headless dialog replies with Ok; the second call gets the
    // answer set just before it.
    expect_ok("plugin:dialog|message", {{"message", "Sure?"}, {"buttons", "OkCancel"}}, "\"Ok\"");
    app.backend().dialogs().answer_message("Cancel");
    expect_ok("plugin:dialog|message", {{"message", "Sure?"}, {"kind", "warning"}, {"buttons", "OkCancel"}},
              "\"Cancel\"");
    auto asked = app.backend().dialogs().messages();
    ASSERT_EQ(asked.size(), 2u);
    // The single name OkCancel reaches the back end as two separate buttons. The parent is the
    // main window, because the calls come from its page.
    EXPECT_EQ(asked[1].buttons, (std::vector<std::string>{"Ok", "Cancel"}));
    EXPECT_EQ(asked[1].kind, fw::MessageDialogOptions::Kind::Warning);
    EXPECT_EQ(asked[1].parent_window, "main");

    app.backend().dialogs().answer_paths(std::vector<std::string>{"/a.png", "/b.png"});
    // The extra pair of braces around the filter makes a list with one object in it. With multiple
    // set, the reply is an array of paths; without it, the next call gets a single string.
    expect_ok("plugin:dialog|open",
              {{"options", {{"multiple", true}, {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}}}},
              R"(["/a.png","/b.png"])");
    app.backend().dialogs().answer_paths(std::vector<std::string>{"/project"});
    expect_ok("plugin:dialog|open", {{"options", {{"directory", true}}}}, "\"/project\"");
    // No paths were set for this dialog, so it replies null, as when nothing is chosen; the answer
    // given for the folder does not carry over.
    expect_ok("plugin:dialog|save", {{"options", {{"defaultPath", "/tmp/x.json"}}}}, "null");
    auto files = app.backend().dialogs().file_dialogs();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filters.at(0).extensions, std::vector<std::string>{"png"});
    EXPECT_TRUE(files[1].directory);
    EXPECT_TRUE(files[2].save);
}

TEST_F(Plugins, PagesOpenWindowsOnceByLabel) {
    Json options = {{"label", "director-desk-3d"},
                    {"url", "/director-desk/index.html"},
                    {"title", "3D 导演台"},
                    {"width", 1400},
                    {"height", 900},
                    {"minWidth", 960},
                    {"minHeight", 600},
                    {"center", true}};
    expect_ok("plugin:webview|create_webview_window", {{"options", options}});
    auto record = app.backend().window_record("director-desk-3d");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->config.url, "/director-desk/index.html");
    EXPECT_EQ(record->config.min_width, 960);
    EXPECT_TRUE(record->config.center);
    // Neither visible nor decorations is among the options sent, so these two lines check the
    // defaults: a page's window is shown and has a frame.
    EXPECT_TRUE(record->config.visible);
    EXPECT_TRUE(record->config.decorations);
    // The same options are sent again, so the label is already taken and the call fails with an
    // error.
    expect_error("plugin:webview|create_webview_window", {{"options", options}},
                 "a webview with label `director-desk-3d` already exists");
    // The space and the exclamation mark are both outside the permitted characters, so the label
    // is refused.
    expect_error("plugin:webview|create_webview_window", {{"options", {{"label", "bad label!"}}}},
                 "Window labels can only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}

}  // namespace
