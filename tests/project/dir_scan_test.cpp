// Storyboard folder scans and whole text files.
#include "commands/dir_scan/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::dir_scan;
namespace fs = std::filesystem;

TEST(EpisodeIndex, FromTheFolderName) {
    struct Case {
        const char* folder;
        std::uint32_t index;
        const char* name;
    };
    // The expectations fit two readings. After "ep" at least two characters must follow, so "ep01"
    // gives 1 but "ep1" gives 0. Otherwise the first character is dropped, whatever it is, and the
    // rest must be a number: "E07" gives 7 and "12" gives 2. A leading plus is accepted, a minus
    // or a space is not, and one past the largest 32-bit value gives 0. The four-byte case is
    // written as two literals because a hex escape would swallow the 7 after it.
    const Case cases[] = {
        {"ep01", 1, "EP01"},
        {"ep12", 12, "EP12"},
        {"ep100", 100, "EP100"},
        {"ep1", 0, "EP00"},
        {"Ep03", 0, "EP00"},
        {"E07", 7, "EP07"},
        {"e+5", 5, "EP05"},
        {"12", 2, "EP02"},
        {"x", 0, "EP00"},
        {"ep4294967295", 4294967295u, "EP4294967295"},
        {"ep4294967296", 0, "EP00"},
        {"ep-1", 0, "EP00"},
        {"ep+", 0, "EP00"},
        {"e 5", 0, "EP00"},
        // A first character of several bytes is taken whole, never split.
        {"第12", 12, "EP12"},
        {"第", 0, "EP00"},
        {"第一集", 0, "EP00"},
        {"é5", 5, "EP05"},
        {"\xF0\x9F\x8E\xAC"
         "7",
         7, "EP07"},
        {"\xEF\xBF\xBD", 0, "EP00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(episode_index(c.folder), c.index);
        // The name is built from the index alone, padded to at least two digits: 5 becomes EP05,
        // 100 stays EP100, and a folder without a usable number becomes EP00.
        EXPECT_EQ(episode_name(episode_index(c.folder)), c.name);
    }
}

std::vector<std::string> names_of(const std::vector<StoryboardFileRef>& refs) {
    std::vector<std::string> names;
    for (const auto& ref : refs)
        names.push_back(ref.relative_path);
    return names;
}

// The tree mixes files that must be listed with near misses. Under outputs, the scan must pass
// over a file outside an episode folder, a file one level too deep, a .png, and notes.MD, because
// the extension is matched by case. Names that differ only in case need a case-sensitive file
// system.
TEST(StoryboardScan, FixtureTree) {
    test_support::TempDir dir;
    auto touch = [&](const std::string& path) { test_support::write_file(dir / path, "x"); };
    touch("assets/character-prompts.md");
    touch("assets/scene-prompts.md");
    touch("assets/prop-prompts.md");
    touch("assets/Character-Prompts.md");
    touch("assets/sub/inner.md");
    touch("outputs/ep01/02-seedance-prompts.md");
    touch("outputs/ep01/notes.md");
    touch("outputs/ep01/02-Seedance-prompts.md");
    touch("outputs/ep01/notes.MD");
    touch("outputs/ep01/image.png");
    touch("outputs/ep01/deeper/skipped.md");
    // Nothing is written into these four folders, so they show that an episode is listed even when
    // it holds no files.
    fs::create_directories(dir / "outputs" / "e1");
    fs::create_directories(dir / "outputs" / "ep10");
    fs::create_directories(dir / "outputs" / "ep2");
    fs::create_directories(dir / "outputs" / "第3集");
    touch("outputs/loose.md");

    auto result = scan_storyboard_directory(dir.path().string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->root_path, dir.path().string());

    // Keyed by name, so the listing order of assets does not matter. The type comes from the exact
    // lower-case file name, which makes Character-Prompts.md "other". Assets are not filtered by
    // kind: the folder sub is an entry itself, and its inner.md is not listed.
    std::map<std::string, std::string> assets;
    for (const auto& entry : result->assets) {
        EXPECT_EQ(entry.relative_path, "assets/" + entry.file_name);
        assets[entry.file_name] = entry.file_type;
    }
    EXPECT_EQ(assets, (std::map<std::string, std::string>{{"character-prompts.md", "character"},
                                                          {"scene-prompts.md", "scene"},
                                                          {"prop-prompts.md", "prop"},
                                                          {"Character-Prompts.md", "other"},
                                                          {"sub", "other"}}));

    // Episode names need not be unique. Both e1 and ep01 give index 1 and so EP01, while ep2 and
    // the last folder have no readable number and share EP00.
    std::vector<std::string> episodes;
    for (const auto& episode : result->episodes)
        episodes.push_back(episode.name);
    // Folder-name byte order: e1, ep01, ep10, ep2, then the name that starts with a multibyte character.
    EXPECT_EQ(episodes, (std::vector<std::string>{"EP01", "EP01", "EP10", "EP00", "EP00"}));

    // Position 1 is ep01 only because episodes are sorted by folder name; position 0 is the empty
    // folder e1.
    const auto& first = result->episodes[1];
    ASSERT_TRUE(first.shot_file);
    EXPECT_EQ(first.shot_file->relative_path, "outputs/ep01/02-seedance-prompts.md");
    // Sorted here so that the check does not depend on the order of files within an episode. The
    // variant with a capital S is not the shot file and lands among the others.
    auto others = names_of(first.other_files);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"outputs/ep01/02-Seedance-prompts.md", "outputs/ep01/notes.md"}));
    EXPECT_FALSE(result->episodes[0].shot_file);
    EXPECT_TRUE(result->episodes[0].other_files.empty());

    auto text = to_json_text(*result);
    EXPECT_TRUE(text.starts_with(R"({"rootPath":")")) << text;
    // A missing shot file is written as null and an empty list as [], so neither key is left out.
    EXPECT_NE(text.find(R"({"name":"EP01","index":1,"shotFile":null,"otherFiles":[]})"), std::string::npos) << text;
}

TEST(StoryboardScan, RootPathItself) {
    test_support::TempDir dir;
    // A root with neither an assets nor an outputs folder is a success with two empty lists, not
    // an error.
    auto empty = scan_storyboard_directory(dir.path().string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(to_json_text(*empty), R"({"rootPath":")" + dir.path().string() + R"(","assets":[],"episodes":[]})");
    test_support::write_file(dir / "file", "x");
    EXPECT_EQ(scan_storyboard_directory((dir / "file").string()).error(), "路径不是目录: " + (dir / "file").string());
    EXPECT_EQ(scan_storyboard_directory((dir / "none").string()).error(), "目录不存在: " + (dir / "none").string());
    EXPECT_EQ(scan_storyboard_directory("").error(), "目录不存在: ");
}

TEST(ReadTextFile, WholeFileUnchangedOrTheReadError) {
    test_support::TempDir dir;
    // The byte order mark, the CRLF and the lone LF must all come back byte for byte.
    const std::string content =
        "\xEF\xBB\xBF"
        "line one\r\n第二行\n";
    test_support::write_file(dir / "a.md", content);
    test_support::write_file(dir / "empty.md", "");
    // 0xC3 opens a two-byte sequence, but "(" cannot continue it, so the text is not valid UTF-8.
    // The read must fail rather than return replacement characters.
    test_support::write_file(dir / "bad.md", "ok \xC3(");
    EXPECT_EQ(read_text_file((dir / "a.md").string()).value(), content);
    EXPECT_EQ(read_text_file((dir / "empty.md").string()).value(), "");
    const auto bad = (dir / "bad.md").string();
    EXPECT_EQ(read_text_file(bad).error(), "Failed to read file " + bad + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_text_file("/no/such.md").error(),
              "Failed to read file /no/such.md: No such file or directory (os error 2)");
    EXPECT_EQ(read_text_file(dir.path().string()).error(),
              "Failed to read file " + dir.path().string() + ": Is a directory (os error 21)");
}

// A name the scan lists that is not UTF-8 reaches the page with U+FFFD in it: reading what was listed says
// that the name cannot be used, in the words a chosen file so named gets, not that there is no such file.
TEST(ReadTextFile, AListedNameThatIsNotUtf8IsRefusedInPlainWords) {
    test_support::TempDir dir;
    // The bad bytes sit in the folder name here and in the file name on the next line, so both
    // parts of a path are covered.
    test_support::write_file(dir / "outputs" / "\xB5\xDA\x31\xBC\xAF" / "02-seedance-prompts.md", "镜头一");
    test_support::write_file(dir / "outputs" / "ep02" / "\xCE\xC4.md", "镜头二");
    auto scan = scan_storyboard_directory(dir.path().string());
    ASSERT_TRUE(scan) << scan.error();
    std::vector<std::string> listed;
    for (const auto& episode : scan->episodes) {
        // One of the two files is listed as a shot file and the other among the other files, so
        // both places are collected.
        for (const auto& file : episode.other_files)
            listed.push_back(file.relative_path);
        if (episode.shot_file)
            listed.push_back(episode.shot_file->relative_path);
    }
    ASSERT_EQ(listed.size(), 2u) << to_json_text(*scan);
    for (const auto& relative : listed) {
        // The path is rebuilt from the listed text, as a caller would do it. It holds replacement
        // characters and so differs from the name on disk, and the expected message quotes it in
        // that form.
        const std::string path = dir.path().string() + "/" + relative;
        SCOPED_TRACE(path);
        auto read = read_text_file(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "“" + path +
                                    "”里有不是 UTF-8 编码的名字（认不出的字显示为 �），程序没法使用它。"
                                    "请在文件管理器里把它改成别的名字后再试。");
    }
}

TEST(ReadTextFile, RegularFilesAndLinksToThemUpToTheLimitAreRead) {
    test_support::TempDir dir;
    const fs::path fifo = dir / "fifo.md";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // refusal has to come from the file's type, not from trying to read it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test_support::write_file(dir / "inside.md", "ok");
    test_support::TempDir elsewhere;
    test_support::write_file(elsewhere / "chapter.md", "from another disk");
    fs::create_symlink(elsewhere / "chapter.md", dir / "link.md");
    fs::create_symlink(dir / "link.md", dir / "link-to-link.md");
    fs::create_symlink(fifo, dir / "fifo-link.md");
    // This device never reaches an end of file, so reading until the end would not finish.
    fs::create_symlink("/dev/zero", dir / "zero.md");
    fs::create_directory_symlink(elsewhere.path(), dir / "folder.md");
    {
        std::ofstream big(dir / "big.md", std::ios::binary);
        // The offset is 16777216, and the single byte written there makes the size 16777217. The
        // enclosing scope closes the stream, so the full size is on disk before the cases run.
        big.seekp(16 * 1024 * 1024);  // one byte over 16 MiB, sparse
        big.put('x');
    }
    fs::create_symlink(dir / "big.md", dir / "big-link.md");
    // A symlink may be created without its target, which leaves this one dangling.
    fs::create_symlink(dir / "nothing-here", dir / "gone.md");
    struct Case {
        const char* name;
        fs::path path;
        std::string read;  // the content, or after "error: " the reason given
    };
    const Case cases[] = {
        {"a file", dir / "inside.md", "ok"},
        {"a link to a file elsewhere", dir / "link.md", "from another disk"},
        {"a link to a link to a file", dir / "link-to-link.md", "from another disk"},
        {"a FIFO", fifo, "error: not a regular file (a FIFO)"},
        {"a link to a FIFO", dir / "fifo-link.md", "error: not a regular file (a FIFO)"},
        {"a device", "/dev/zero", "error: not a regular file (a device)"},
        {"a link to a device", dir / "zero.md", "error: not a regular file (a device)"},
        {"a link to a folder", dir / "folder.md", "error: Is a directory (os error 21)"},
        {"over 16 MiB", dir / "big.md", "error: file is larger than the limit of 16777216 bytes (16777217 bytes)"},
        {"a link to a file over 16 MiB", dir / "big-link.md",
         "error: file is larger than the limit of 16777216 bytes (16777217 bytes)"},
        {"a dangling link", dir / "gone.md", "error: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_text_file(c.path.string());
        // The first seven characters, "error: ", only mark the case as a failure and are cut off.
        // The message must name the path that was asked for, even where a link leads elsewhere.
        if (c.read.starts_with("error: "))
            EXPECT_EQ(read.error(), "Failed to read file " + c.path.string() + ": " + c.read.substr(7));
        else
            EXPECT_EQ(read ? *read : "error: " + read.error(), c.read);
    }
}

TEST(ReadTextFile, AFifoNeitherHangsTheCommandNorTheOthers) {
    test_support::TempDir dir;
    const fs::path fifo = dir / "fifo.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test_support::HeadlessApp app;
    fw::Payload payload;
    payload.value = fw::Json{{"path", fifo.string()}};
    // The FIFO read is started first and left pending, so the next command has to be answered
    // whether or not the read has finished.
    auto reading = app.invoke_async("read_text_file", std::move(payload));
    auto other = app.invoke("get_brand_id");
    EXPECT_TRUE(other.ok) << other.json;
    // The wait is bounded because get() alone would block for as long as the read did.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto reply = reading.get();
    EXPECT_FALSE(reply.ok);
    // Only the reason is searched for, which leaves the rest of the reply's wording open.
    EXPECT_NE(reply.json.find("not a regular file (a FIFO)"), std::string::npos) << reply.json;
}

}  // namespace
