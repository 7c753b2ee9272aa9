// The project image store: content names, the images folder, trusting and rewriting stored files,
// failed writes, path texts and persist_debug.log.
#include "commands/image/store.h"

#include <gtest/gtest.h>

#include "core/chunked_file.h"
#include "image_fixtures.h"
#include "support/bytes.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

using image_test::kHelloName;

using test_support::bytes_of;

using namespace commands::image;
using namespace std::chrono_literals;

// Counts the direct entries of a folder, subfolders included, and throws if the folder does not
// exist.
std::size_t files_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// A store in a temporary folder with a clock the test sets.
class ImageStoreTest : public ::testing::Test {
  protected:
    // Declared before the members that take their paths from it, since members are initialised in
    // the order of declaration.
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", temp.path() / "bin"};
    test_support::ManualClock clock;
    std::string root = temp.path().string();

    // Stores text as if it were image bytes, always under this fixture's root. The store does not
    // decode what it is given, so short words are enough for the tests.
    Result<std::string> persist(std::string_view content, std::string_view extension, std::string_view id = "p1") {
        return persist_generated_image(folders, bytes_of(content), extension, root, id, clock);
    }
};

}  // namespace

TEST_F(ImageStoreTest, SameBytesAndExtensionMapToOneFile) {
    auto first = persist("hello", "png");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, root + "/p1/images/" + kHelloName + ".png");
    EXPECT_EQ(persist("hello", "png").value(), *first);
    // The extension is normalised before the name is built, so jpg and .JPEG lead to the same
    // file.
    EXPECT_EQ(persist("hello", "jpg").value(), persist("hello", ".JPEG").value());
    EXPECT_EQ(persist("hello", "").value(), *first) << "an empty extension is stored as png";
    // Five calls have left two files, one for each extension. The extension is part of a file's
    // identity, the number of calls is not.
    EXPECT_EQ(files_in(temp.path() / "p1" / "images"), 2u);
    EXPECT_EQ(test_support::read_file(*first), "hello");
}

TEST_F(ImageStoreTest, AnExistingFileIsTrustedOnlyWhenItIsARegularFileOfTheSameSize) {
    auto folder = temp.path() / "p1" / "images";
    std::filesystem::create_directories(folder);
    // Same size, other content: trusted (the name already says what it holds).
    test_support::write_file(folder / (std::string(kHelloName) + ".png"), "HELLO");
    // "HELLO" has five bytes like "hello", and size is all that is compared.
    EXPECT_TRUE(persist("hello", "png"));
    EXPECT_EQ(test_support::read_file(folder / (std::string(kHelloName) + ".png")), "HELLO");
    // Cut short by an earlier failed write: written again.
    test_support::write_file(folder / (std::string(kHelloName) + ".jpg"), "he");
    // Two bytes where five are due, so the size gives the damaged file away.
    EXPECT_TRUE(persist("hello", "jpg"));
    EXPECT_EQ(test_support::read_file(folder / (std::string(kHelloName) + ".jpg")), "hello");
    // A folder of that name is no stored image, and cannot be replaced.
    std::filesystem::create_directory(folder / (std::string(kHelloName) + ".gif"));
    // EISDIR, 21 on Linux, comes from trying to put a file where the folder stands.
    auto refused = persist("hello", "gif");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to persist generated image: Is a directory (os error 21)");
}

TEST_F(ImageStoreTest, AFailedWriteLeavesNoFileAndTheNextCallStoresIt) {
    // Three chunks against a limit of one chunk and ten bytes: the first is written and the second
    // fails. The error calls it chunk 1, as chunks are counted from 0.
    std::string big(3 * kWriteChunkBytes, 'x');
    Result<std::string> failed;
    {
        // The inner block ends the limit before the second attempt, which has to write the full
        // size.
        test_support::FileSizeLimit limit(kWriteChunkBytes + 10);
        failed = persist(big, "png");
    }
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to persist generated image: 写入分块 1 失败: File too large (os error 27)");
    // Nothing may remain, neither a short image nor a temporary file beside it.
    EXPECT_EQ(files_in(temp.path() / "p1" / "images"), 0u);
    auto stored = persist(big, "png");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(std::filesystem::file_size(*stored), big.size());
}

TEST_F(ImageStoreTest, LargeImagesPauseAfterEveryEighthChunk) {
    // Exactly eight chunks, so one pause of 15 ms is due, and it comes even though no chunk
    // follows. The test clock records the sleep.
    ASSERT_TRUE(persist(std::string(8 * kWriteChunkBytes, 'x'), "png"));
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{15ms}));
}

TEST_F(ImageStoreTest, ImagesFolderByRootAndProjectId) {
    auto exe = temp.path() / "bin";
    std::filesystem::create_directories(exe);
    struct Case {
        const char* name;
        std::optional<std::string> root;
        std::string id;
        std::filesystem::path folder;
    };
    // With a root, the project folder lies directly below it; without one, below "data" in the
    // program folder. An empty or blank id drops the project level, and "images" then follows
    // directly.
    const Case cases[] = {
        {"root and id", root, "p1", temp.path() / "p1" / "images"},
        {"root, empty id", root, "", temp.path() / "images"},
        {"default folder and id", std::nullopt, "p2", exe / "data" / "p2" / "images"},
        {"default folder, blank id", std::nullopt, "  ", exe / "data" / "images"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so that a message from an earlier row cannot satisfy the
        // check below.
        test_support::LogCapture logs;
        auto folder = resolve_images_dir(folders, c.root, c.id);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.folder);
        EXPECT_TRUE(std::filesystem::is_directory(*folder));
        // The message is expected for the default folder and must be absent when a root was given.
        EXPECT_EQ(logs.contains("resolve_images_dir: default project -> " + c.folder.string()), !c.root);
    }
    // An id has to be a single plain folder name: "..", a separator or an absolute path could lead
    // out of the root. The backslash is refused as well, although it is an ordinary character in
    // file names here.
    for (const char* id : {"..", "a/b", "/abs", "a\\b"}) {
        SCOPED_TRACE(id);
        auto refused = resolve_images_dir(folders, root, id);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("invalid project id")) << refused.error();
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "images" / "images"));

    test_support::write_file(temp.path() / "file", "");
    // The root is a plain file, so no folder can be made below it.
    auto clash = resolve_images_dir(folders, (temp.path() / "file").string(), "p");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "Failed to create images dir: Not a directory (os error 20)");
}

// The page names every stored image: a program folder named in GBK is passed over for the application
// data folder, and when that one's name is not UTF-8 either the image is refused before anything is made.
TEST(ImageStoreForeignNames, TheDefaultFolderIsOneThePageCanName) {
    test_support::TempDir temp;
    const auto gbk = temp.path() / "\xCE\xC4\xB5\xB5";
    test_support::ManualClock clock;
    // Just the program folder has the foreign name, so the default has to move to the application
    // data folder.
    const StoreFolders beside_gbk{temp.path() / "appdata", gbk / "bin"};
    auto stored = persist_generated_image(beside_gbk, bytes_of("hello"), "png", std::nullopt, "p1", clock);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, (temp.path() / "appdata/data/p1/images" / kHelloName).string() + ".png");

    // Now both candidates have a name that is not UTF-8, and no default is left.
    const StoreFolders all_gbk{gbk / "appdata", gbk / "bin"};
    auto refused = persist_generated_image(all_gbk, bytes_of("hello"), "png", std::nullopt, "p1", clock);
    ASSERT_FALSE(refused) << *refused;
    // The full text holds the folder's name, so the test looks just for the advice to choose
    // another name.
    EXPECT_NE(refused.error().find("改成别的名字"), std::string::npos) << refused.error();
    // The refusal must come before any folder is created, so neither candidate may have gained its
    // data or project folder.
    EXPECT_FALSE(std::filesystem::exists(gbk / "bin" / "data"));
    EXPECT_FALSE(std::filesystem::exists(gbk / "appdata" / "data" / "p1"));
}

TEST(ImageStoreBackslash, StoredPathsAreAnsweredAsWritten) {
    // Folders whose names hold a backslash, as the default folder beside the program and as a project root.
    test_support::TempDir temp;
    test_support::ManualClock clock;
    const auto exe = temp.path() / "odd\\bin";
    std::filesystem::create_directories(exe);
    const StoreFolders folders{temp.path() / "appdata", exe};
    // The first entry leaves the root out and uses the program folder, the second is a project
    // root, so both ways of building the path meet a backslash.
    const std::optional<std::string> roots[] = {std::nullopt, (temp.path() / "r\\s").string()};
    for (const auto& root : roots) {
        SCOPED_TRACE(root.value_or("default folder"));
        auto stored = persist_generated_image(folders, bytes_of("hello"), "png", root, "p1", clock);
        ASSERT_TRUE(stored) << stored.error();
        // The "data" level belongs to the default folder alone; a given root is used as it is.
        const auto folder = root ? std::filesystem::path(*root) : exe / "data";
        EXPECT_EQ(*stored, (folder / "p1" / "images" / (std::string(kHelloName) + ".png")).string());
        EXPECT_EQ(test_support::read_file(*stored), "hello");
    }
}

TEST_F(ImageStoreTest, AnEmptyRootGivesARelativePath) {
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    // An empty root is not the same as none: it stands for the working folder and gives a relative
    // path, while std::nullopt would choose the default folder.
    auto stored = persist_generated_image(folders, bytes_of("hello"), "png", std::string(), "p1", clock);
    // Put back before the first ASSERT, so that a failure cannot leave the process in the
    // temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, std::string("p1/images/") + kHelloName + ".png");
}

TEST(ImageStorePaths, RelativePathText) {
    EXPECT_EQ(relative_path_text("/r/p1/images/a.png", std::filesystem::path("/r")), "p1/images/a.png");
    // A closing slash on the base makes no difference.
    EXPECT_EQ(relative_path_text("/r/p1/images/a.png", std::filesystem::path("/r/")), "p1/images/a.png");
    EXPECT_EQ(relative_path_text("/r", std::filesystem::path("/r")), "");
    // The base must match whole folder names: "/rx" begins with the text "/r" but does not lie
    // below it, so the path comes back unchanged.
    EXPECT_EQ(relative_path_text("/rx/a.png", std::filesystem::path("/r")), "/rx/a.png");
    EXPECT_EQ(relative_path_text("/r/a\\b.png"), "/r/a\\b.png") << "a backslash is part of a name here";
    EXPECT_EQ(relative_path_text("/r\\s/p1/a.png", std::filesystem::path("/r\\s")), "p1/a.png");
    EXPECT_EQ(relative_path_text("p1/images/a.png", std::filesystem::path("")), "p1/images/a.png");
    // A name that is not UTF-8 (文档 in GBK) is refused, never renamed; only the text the page gets counts.
    EXPECT_EQ(relative_path_text("/\xCE\xC4/p1/a.png", std::filesystem::path("/\xCE\xC4")), "p1/a.png");
    // The foreign name ends up in the answer in each row: below the base, outside it, and with no
    // base at all. In this table an empty base stands for the call without that argument.
    for (const auto& [path, base] : std::vector<std::pair<std::string, std::string>>{
             {"/r/\xCE\xC4/a.png", "/r"}, {"/\xCE\xC4/a.png", "/r"}, {"/r/\xCE\xC4/a.png", ""}}) {
        auto named = base.empty() ? relative_path_text(path) : relative_path_text(path, std::filesystem::path(base));
        ASSERT_FALSE(named) << *named;
        // The message has to name the file and advise another name, so that the user can find what
        // to rename.
        EXPECT_NE(named.error().find("a.png"), std::string::npos) << named.error();
        EXPECT_NE(named.error().find("改成别的名字"), std::string::npos) << named.error();
    }
}

TEST(ImageStorePaths, PersistDebugLogAppendsOnlyIntoAnExistingFolder) {
    test_support::TempDir temp;
    // The answer is the path of the log file, and each call adds one line with its line break.
    auto log = append_persist_debug_log(temp.path(), "first");
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, temp.path() / "persist_debug.log");
    append_persist_debug_log(temp.path(), "second");
    EXPECT_EQ(test_support::read_file(*log), "first\nsecond\n");
    // Without the folder nothing is logged and the folder is not made, so logging cannot leave
    // traces of its own.
    EXPECT_FALSE(append_persist_debug_log(temp.path() / "absent", "lost"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "absent"));
}

TEST(ImageStorePaths, FirstEntriesAreQuotedAndAtMostFive) {
    test_support::TempDir temp;
    // A folder that cannot be listed gives an empty list and no error.
    EXPECT_EQ(first_entries_text(temp.path() / "absent"), "[]");
    test_support::write_file(temp.path() / "a\"b", "");
    // A quote within a name gets a backslash, which keeps the list readable as quoted texts.
    EXPECT_EQ(first_entries_text(temp.path()), "[\"a\\\"b\"]");
    for (int i = 0; i < 7; ++i)
        test_support::write_file(temp.path() / std::to_string(i), "");
    auto text = first_entries_text(temp.path());
    // The folder now holds eight entries, and none of their names has a comma, so four commas mean
    // five names. The order of a directory listing is not fixed, which is why the names themselves
    // are not compared.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 4) << text;
}
