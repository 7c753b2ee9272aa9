// The component's files: folders, the installed check, the install record, verifying and swapping a
// download, removing the root, and versions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jimeng/install.h"
#include "support/temp_dir.h"

namespace {

using namespace jimeng;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// SHA-256 of the three bytes "abc", the content VerifyTable writes before each case.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Folds success and failure into one string, so a table row can expect either a digest or the full
// error JSON in the same column.
std::string outcome(const std::expected<std::string, JimengError>& result) {
    return result ? *result : jimeng_error_to_ipc_string(result.error());
}

TEST(ComponentFiles, FoldersAndInstalledCheck) {
    TempDir dir;
    // None of these three nested folders exists yet, so creating the component's folders also has
    // to create the parents.
    JimengPaths paths{dir / "app" / "tarnis" / "jimeng"};
    EXPECT_FALSE(jimeng_cli_installed(paths));
    ASSERT_TRUE(ensure_jimeng_dirs(paths));
    // Called again on purpose: folders that already exist are not an error.
    ASSERT_TRUE(ensure_jimeng_dirs(paths));
    for (const char* sub : {"bin", "state", "downloads"})
        EXPECT_TRUE(std::filesystem::is_directory(paths.root / sub)) << sub;
    struct stat info {};
    // Looks at the outermost folder that had to be created, to show that parents made on the way
    // get the owner-only mode too. The mask drops the file type bits from the mode.
    ASSERT_EQ(::stat((dir / "app").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(jimeng_cli_exe_path(paths), paths.root / "bin" / "dreamina-canvas");
    // A folder at the tool's path must not count as installed. It is removed again so that a file
    // can take its place.
    std::filesystem::create_directories(jimeng_cli_exe_path(paths));
    EXPECT_FALSE(jimeng_cli_installed(paths));
    std::filesystem::remove(jimeng_cli_exe_path(paths));
    // Two bytes are enough: the check asks whether a file is there, not whether its content is a
    // working tool.
    write_file(jimeng_cli_exe_path(paths), "#!");
    EXPECT_TRUE(jimeng_cli_installed(paths));

    // A file where a folder must go.
    write_file(dir / "clash", "x");
    // "clash" is a regular file, so nothing can be created beneath it. The message names the full
    // path of "bin", the folder that failed first.
    auto clash = ensure_jimeng_dirs(JimengPaths{dir / "clash" / "jimeng"});
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().message().starts_with("创建目录失败 " + (dir / "clash" / "jimeng" / "bin").string()))
        << clash.error().message();
}

TEST(ComponentFiles, InstallRecord) {
    TempDir dir;
    JimengPaths paths{dir.path()};
    // No record file reads as an empty result.
    EXPECT_FALSE(read_installed_meta(paths));
    ASSERT_TRUE(write_installed_meta(paths, {"1.2.0", "ab", 7, 99}));
    // Compared byte for byte: two-space indent, this key order and no newline at the end.
    EXPECT_EQ(read_file(dir / "installed.json"),
              "{\n  \"version\": \"1.2.0\",\n  \"sha256\": \"ab\",\n  \"size\": 7,\n  \"installedAt\": 99\n}");
    EXPECT_EQ(read_installed_meta(paths), (InstalledMeta{"1.2.0", "ab", 7, 99}));
    // In turn: an object that is cut off, a complete object followed by other text, and one
    // without `sha256`. Each reads as no record.
    for (const char* text : {R"({"version":"1")", R"({"version":"1","sha256":"a"} x)", R"({"version":"1"})"}) {
        write_file(dir / "installed.json", text);
        EXPECT_FALSE(read_installed_meta(paths)) << text;
    }
    // Only `version` and `sha256` are required; the missing size and install time become 0.
    write_file(dir / "installed.json", R"({"version":"1","sha256":"a"})");
    EXPECT_EQ(read_installed_meta(paths), (InstalledMeta{"1", "a", 0, 0}));
}

TEST(ComponentFiles, VerifyTable) {
    TempDir dir;
    auto part = dir / "dreamina-canvas.part";
    struct Case {
        const char* name;
        std::string expected_sha;
        std::uint64_t size;
        std::string result;
        // Whether the downloaded file is still there afterwards; a mismatch deletes it, so a bad
        // download cannot be swapped in later.
        bool kept;
    };
    // The expected digest may be in upper case but is not trimmed, so one trailing space makes it
    // a mismatch. A size of 0 means the size is not compared. In the last case the digest is
    // right, yet 3 bytes against an expected 4 is still refused.
    const Case cases[] = {
        {"match", kAbcDigest, 3, kAbcDigest, true},
        {"upper-case expected", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", 3, kAbcDigest,
         true},
        {"size 0 skips the check", kAbcDigest, 0, kAbcDigest, true},
        {"trailing space", kAbcDigest + " ", 3,
         R"({"kind":"other","code":-3,"message":"组件 sha256 不匹配（期望 )" + kAbcDigest + " ，实际 " + kAbcDigest +
             R"(）——已丢弃下载文件","class":"verify_failed"})",
         false},
        {"wrong size", kAbcDigest, 4,
         R"({"kind":"other","code":-3,"message":"组件大小不符（期望 4，实际 3）——已丢弃下载文件","class":"verify_failed"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because a refused one deletes the file.
        write_file(part, "abc");
        EXPECT_EQ(outcome(verify_component_download(part, c.expected_sha, c.size)), c.result);
        EXPECT_EQ(std::filesystem::exists(part), c.kept);
    }
    // A file that cannot be read gives code -1, apart from the -3 of a download that was read and
    // did not match.
    auto missing = verify_component_download(dir / "none", kAbcDigest, 3);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("校验读取失败: 打开文件失败: ")) << missing.error().message();
    EXPECT_EQ(std::get<OtherError>(missing.error().detail).code, -1);

    write_file(part, "");
    EXPECT_EQ(*sha256_file(part), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ComponentFiles, SwapAndRemove) {
    TempDir dir;
    auto source = dir / "bin" / "dreamina-canvas.part";
    auto target = dir / "bin" / "dreamina-canvas";
    write_file(dir / "old", "");
    std::filesystem::create_directories(dir / "bin");
    // An older tool is already in place, so the swap has to replace it.
    write_file(target, "old tool");
    write_file(source, "new tool");
    ASSERT_TRUE(swap_in_component(source, target));
    EXPECT_EQ(read_file(target), "new tool");
    EXPECT_FALSE(std::filesystem::exists(source));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The swapped-in tool must be executable, since the app starts it as a program.
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    auto missing_source = swap_in_component(dir / "none", dir / "bin" / "other");
    ASSERT_FALSE(missing_source);
    // This error is a plain string, unlike the JimengError that verification returns.
    EXPECT_TRUE(missing_source.error().starts_with("换入组件失败: ")) << missing_source.error();

    // Removing a folder that was never there counts as success.
    EXPECT_TRUE(remove_jimeng_component(dir / "never"));
    ASSERT_TRUE(remove_jimeng_component(dir / "bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bin"));
}

TEST(Versions, Table) {
    using V = std::vector<std::uint32_t>;
    // The leading V is dropped and "3-beta" is cut at the hyphen, leaving 3.
    EXPECT_EQ(parse_component_version("V1.2.3-beta"), (V{1, 2, 3}));
    // Surrounding white space is trimmed, including the wide space U+3000.
    EXPECT_EQ(parse_component_version(" \u3000V2 "), (V{2}));
    // Repeated v's are dropped, and a part that is no number is skipped without leaving a 0, so
    // the 3 moves up to second place.
    EXPECT_EQ(parse_component_version("vv1.x.3"), (V{1, 3}));
    // Only a hyphen starts a suffix. "3+build" is therefore not a number, and the whole part is
    // lost.
    EXPECT_EQ(parse_component_version("1.2.3+build"), (V{1, 2}));
    // 4294967295 is the largest 32-bit value and is kept; one more does not fit, so that part is
    // skipped.
    EXPECT_EQ(parse_component_version("+1.4294967295.4294967296"), (V{1, 4294967295u}));
    EXPECT_EQ(parse_component_version(""), V{});
    EXPECT_EQ(parse_component_version("beta"), V{});
    struct Case {
        const char* installed;
        const char* listed;
        bool newer;
    };
    // True means the second version is newer than the first. The shorter list is filled up with
    // zeros: 1.2 equals 1.2.0 but is older than 1.2.1, and a version without numbers equals "0"
    // but is older than 0.0.1.
    const Case cases[] = {
        {"1.9", "1.10", true},  {"V1.10.0", "1.10", false}, {"1.0.0-rc1", "1.0.0", false},
        {"1.2", "", false},     {"1.2", "1.2.0", false},    {"1.2", "1.2.1", true},
        {"2.0", "1.99", false}, {"", "0.0.1", true},        {"", "0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_versions(c.installed, c.listed), c.newer) << c.installed << " vs " << c.listed;
}

}  // namespace
