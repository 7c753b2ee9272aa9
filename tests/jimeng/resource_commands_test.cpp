// Resources: the upload's request, and which file a download names.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/resource_commands.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::joined;
using jimeng_test::outcome;
using jimeng_test::params;
using jimeng_test::ToolRoot;
namespace fs = std::filesystem;

// Each row's expected text is either the joined command line or the refusal's message, depending
// on whether the request could be built.
TEST(ResourceUpload, RequestsAndRefusals) {
    struct Case {
        const char* params;
        const char* expected;
    };
    // A blank source counts as not given, so the ideographic space leaves file as the one source,
    // and "a b.png" stays a single argument. Type and import kind are trimmed or lowercased as
    // needed, and a resource identifier in urn:uuid form is reduced to the plain lowercase UUID.
    // The last two rows also fix the order of the checks: the source is checked before the blank
    // projectId, and the type before the bad resourceId.
    const Case cases[] = {
        {R"({"file":"a b.png","sourceUrl":"\u3000","projectId":"p","type":"Video ","importKind":"LOCAL_UPLOAD"})",
         "resource|upload|--file|a b.png|--type|video|--project-id|p|--import-kind|local_upload"},
        {R"({"sourceUrl":"http://x/y","projectId":"abc","resourceId":"urn:uuid:0B9F2C4E-1A2B-4C3D-8E4F-A0B1C2D3E4F5"})",
         "resource|upload|--source-url|http://x/y|--project-id|abc|--resource-id|0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5"},
        {R"({"file":" ","projectId":" "})", "file 与 sourceUrl 必须给一个"},
        {R"({"file":"f","projectId":"p","type":"text","resourceId":"bad"})", "type 只支持 image / video / audio"},
    };
    for (const auto& c : cases) {
        auto call = resource_upload_call(params<ResourceUploadParams>(c.params));
        EXPECT_EQ(call ? joined(call->args) : call.error().message(), c.expected) << c.params;
        if (call) {
            EXPECT_EQ(call->timeout_secs, 600u);
        }
    }
}

// Sets a file's time some seconds into the past, so the tool's file is clearly newer.
void age(const fs::path& file, int seconds) {
    // last_write_time takes time points of the file clock, so now() has to come from that same
    // clock.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// The folder starts with two files that the tool did not write. The result has to name the file
// that the run wrote, even when its name was there before.
TEST(ResourceDownload, TheFileThatArrived) {
    ToolRoot root;
    root.install();
    const fs::path folder = root.paths().root / "out";
    fs::create_directories(folder);
    test_support::write_file(folder / "old.bin", "old");
    age(folder / "old.bin", 100);
    test_support::write_file(folder / "older.bin", "older");
    // This file starts as the oldest of the two, so in the overwrite row it can be named only
    // because the run changed it.
    age(folder / "older.bin", 200);

    struct Case {
        const char* name;
        const char* rule;
        const char* path;  // the file named, relative to the folder; nullptr for null
    };
    const Case cases[] = {
        {"a new file", R"({"prefix":[],"times":1,"output":"new","outputName":"new.bin"})", "new.bin"},
        {"overwritten in place", R"({"prefix":[],"times":1,"output":"changed","outputName":"older.bin"})", "older.bin"},
        {"nothing written", R"({"prefix":[],"times":1})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rule = c.rule;
        // Puts the reply before the rule's closing brace, so each row spells out only what
        // differs: {"prefix":[],"times":1} becomes {"prefix":[],"times":1,"stdout":...}.
        rule.insert(rule.size() - 1, R"(,"stdout":"{\"ok\":true,\"data\":{\"got\":1}}")");
        root.script(R"({"rules":[)" + rule + "]}");
        // The rows share one root, and each rule is limited by "times":1. The kept counts are
        // dropped so that the next row's rule is not taken as already used.
        fs::remove(root.paths().state_dir() / "script-counts.json");
        auto p = params<ResourceDownloadParams>(R"({"resourceId":" r1 ","projectId":" ","outputPath":")" +
                                                folder.string() + R"("})");
        // The record keeps " r1 " as it was sent, and the checked identifier is the trimmed r1.
        // The reply below repeats the first, while the command line carries the second.
        auto result = resource_download(p, *checked_resource_id(p), root.paths(), {});
        ASSERT_TRUE(result) << outcome(result);
        // In the last row older.bin still has the fresh time from the row before, yet the path
        // must be null: a recent file does not count unless this run wrote it.
        EXPECT_EQ((*result)["path"], c.path ? json::Value((folder / c.path).string()) : json::Value(nullptr));
        EXPECT_EQ((*result)["resourceId"], " r1 ");
        EXPECT_EQ((*result)["data"].dump(), R"({"got":1})");
        // Calls add up over the rows, so the last one belongs to this row. The blank projectId
        // leaves no option behind.
        EXPECT_EQ(root.calls().back()["args"].dump(),
                  json::Value({"resource", "download", "r1", "-o", folder.string()}).dump());
        // Takes the first row's file away again, so the later rows start without it; remove does
        // nothing when it is not there.
        fs::remove(folder / "new.bin");
    }
}

// The data folder under a home whose name is not UTF-8: the reply could not name the file that arrives, so
// the download is refused before the tool runs, never after it wrote the file.
TEST(ResourceDownload, AFolderThePageCannotNameIsRefusedBeforeTheToolRuns) {
    test_support::TempDir temp;
    // The byte FF never occurs in UTF-8, so no path below this folder can be put into a JSON
    // reply. The paths are built by hand because the odd name has to sit above the data folder.
    const jimeng::JimengPaths paths{temp / "\xFF" / "jimeng"};
    jimeng_test::install_tool(paths);
    fs::create_directories(paths.state_dir());
    // With this script a run would write new.bin and report success, so a refusal can only come
    // from a check made before the tool starts.
    test_support::write_file(paths.state_dir() / "script.json",
                             R"({"rules":[{"prefix":[],"times":1,"output":"new","outputName":"new.bin",)"
                             R"("stdout":"{\"ok\":true,\"data\":{}}"}]})");
    auto result = resource_download(params<ResourceDownloadParams>(R"({"resourceId":"r"})"), "r", paths, {});
    ASSERT_FALSE(result) << outcome(result);
    EXPECT_NE(result.error().message().find("改成别的名字"), std::string::npos) << outcome(result);
    EXPECT_FALSE(fs::exists(paths.state_dir() / "calls.jsonl")) << "the tool ran";
    // The downloads folder is not made either, so the name is checked ahead of that step as well.
    EXPECT_FALSE(fs::exists(paths.downloads_dir()));
}

TEST(ResourceDownload, TargetsThatAreNotWatched) {
    ToolRoot root;
    root.install();
    const fs::path missing = root.paths().root / "not-yet";
    const fs::path file = root.paths().root / "a-file";
    fs::create_directories(root.paths().root);
    test_support::write_file(file, "x");
    // Neither target is a folder that exists before the run, so there is nothing to compare
    // afterwards. The download still succeeds and only the path is null.
    for (const fs::path& target : {missing, file}) {
        auto p = params<ResourceDownloadParams>(R"({"resourceId":"r","outputPath":")" + target.string() + R"("})");
        auto result = resource_download(p, "r", root.paths(), {});
        ASSERT_TRUE(result) << outcome(result);
        EXPECT_EQ((*result)["path"], nullptr);
        // No script is set here, and the tool's data then holds the arguments it was given. The
        // target is the last of them, passed on unchanged.
        EXPECT_EQ((*result)["data"]["args"].back(), target.string());
    }
    // A target chosen by the caller is not created on its behalf, unlike the default folder below.
    EXPECT_FALSE(fs::exists(missing));

    // The download folder is made before the run, even when the tool turns out to be missing.
    ToolRoot bare;
    // Without an outputPath the target is the downloads folder.
    auto p = params<ResourceDownloadParams>(R"({"resourceId":"r"})");
    auto result = resource_download(p, "r", bare.paths(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), "cliMissing");
    EXPECT_TRUE(fs::is_directory(bare.paths().downloads_dir()));

    // As the identifiers are trimmed first, " -x" is refused for its dash although it starts with
    // a space.
    for (const char* id : {R"("  ")", R"(" -x")"}) {
        auto refused = checked_resource_id(params<ResourceDownloadParams>(std::string(R"({"resourceId":)") + id + "}"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), std::string_view(id).find('-') == std::string_view::npos
                                                 ? "resourceId不能为空"
                                                 : "resourceId 不能以 - 开头");
    }
}

}  // namespace
