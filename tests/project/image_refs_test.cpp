// Image references collected from a project's canvas texts, and the clean-up of the shared image folder.
#include "commands/project_state/image_refs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace {

using namespace commands::project_state;
using Refs = std::set<std::string>;

// Copies the result into a set, so every comparison in these tests ignores both the order in which
// references were found and how often each one was met.
Refs collect(std::string_view nodes, std::string_view history) {
    auto refs = collect_project_image_refs(nodes, history);
    return {refs.begin(), refs.end()};
}

// A history whose pool is a, 5, b, c, " " (the number is not a text, so the pool is a, b, c, " ").
constexpr std::string_view kPoolHistory = R"({"imagePool":["a",5,"b","c"," "]})";

// Builds a canvas of one node, so key `imageUrl` and value `a` give [{"data":{"imageUrl":"a"}}].
// The doubled braces are fmt's way to write one brace. The value goes through `dump`, which adds
// the quotes and escapes tabs and quotes; it must be valid UTF-8, or `dump` throws. The key is put
// in as it is and must need no escaping.
std::string node_with(std::string_view key, std::string_view value) {
    return fmt::format(R"([{{"data":{{"{}":{}}}}}])", key, nlohmann::json(std::string(value)).dump());
}

TEST(ImageRefs, ValuesAndPoolReferences) {
    struct Case {
        const char* name;
        std::string value;
        Refs expected;
    };
    // An index counts only the texts of the pool: `:2` is "c", although "b" has place 2 in the raw
    // array with its number. `:4` is one past the last text. A malformed or too large index yields
    // nothing instead of the raw text. 18446744073709551616 is 2^64, which must not wrap round to
    // 0 and give "a". Blankness drops a direct value, the wide space U+3000 included, but not a
    // pool entry.
    const Case cases[] = {
        {"direct value", "/img/a.png", {"/img/a.png"}},
        {"blanks kept around a name", "  a.png ", {"  a.png "}},
        {"blank value", " \t\u3000", {}},
        {"empty value", "", {}},
        {"pool index skips non-texts", "__img_ref__:2", {"c"}},
        {"plus sign", "__img_ref__:+1", {"b"}},
        {"leading zeros", "__img_ref__:000", {"a"}},
        {"blank pool entry is kept", "__img_ref__:3", {" "}},
        {"index at the pool's end", "__img_ref__:4", {}},
        {"nothing after the prefix", "__img_ref__:", {}},
        {"lone plus", "__img_ref__:+", {}},
        {"minus", "__img_ref__:-1", {}},
        {"blank before digit", "__img_ref__: 1", {}},
        {"digit and letter", "__img_ref__:1a", {}},
        {"beyond 64 bits", "__img_ref__:18446744073709551616", {}},
        {"prefix in other case", "__IMG_REF__:1", {"__IMG_REF__:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(node_with("imageUrl", c.value), kPoolHistory), c.expected);
    }
}

TEST(ImageRefs, WhereReferencesAreLookedFor) {
    // Only the two image keys directly in `data` and in the objects of its `frames` count. The
    // text among the frames and the number 7 are passed over without ending the search, and image
    // keys beside `data` are not read.
    const std::string nodes = R"([
        {"data": {"imageUrl": "n1", "previewImageUrl": "p1",
                  "frames": [{"imageUrl": "f1", "previewImageUrl": "fp1"}, "not an object", {"imageUrl": 7}]}},
        {"imageUrl": "top-level only"},
        {"data": "not an object", "previewImageUrl": "also top-level"},
        {"data": {"other": "x", "imageUrl": null}}
    ])";
    EXPECT_EQ(collect(nodes, "{}"), (Refs{"n1", "p1", "f1", "fp1"}));

    // Snapshots under `past` and `future` are searched, those under `present` are not. The 3 and
    // the snapshot whose `nodes` is a text are skipped, and the index in the fourth snapshot still
    // resolves to "pooled".
    const std::string history = R"({
        "imagePool": ["pooled"],
        "past": [{"nodes": [{"data": {"imageUrl": "past1"}}]}, 3, {"nodes": "no"},
                 {"nodes": [{"data": {"imageUrl": "__img_ref__:0"}}]}],
        "future": [{"nodes": [{"data": {"previewImageUrl": "future1"}}]}],
        "present": [{"nodes": [{"data": {"imageUrl": "ignored"}}]}]
    })";
    // The two texts fail independently: a broken one contributes nothing and the other still
    // counts. With both broken the result is an empty set, not an error.
    EXPECT_EQ(collect("not json", history), (Refs{"past1", "pooled", "future1"}));
    EXPECT_EQ(collect(R"([{"data":{"imageUrl":"x.png"}}])", "{} trailing"), (Refs{"x.png"}));
    EXPECT_EQ(collect("[", "{"), Refs{});
}

// The canvas texts are walked, not parsed into trees; they must still read like parsed documents:
// a repeated key counts with its last value, and a text that does not parse contributes nothing.
TEST(ImageRefs, ReadLikeParsedDocuments) {
    struct Case {
        const char* name;
        std::string nodes;
        std::string history;
        Refs expected;
    };
    // A reference can be withdrawn after it was met: a second `data` holding "x" cancels the "a"
    // of the first. An index can also precede its pool, as with "p". So neither may be settled at
    // the point where it is read. In the broken history the pool is complete before the fault, yet
    // index 0 finds nothing, while the direct "d" stays.
    const Case cases[] = {
        {"repeated image key", R"([{"data":{"imageUrl":"a","imageUrl":"b"}}])", "{}", {"b"}},
        {"repeated key ending on a number", R"([{"data":{"imageUrl":"a","imageUrl":5}}])", "{}", {}},
        {"repeated data ending on a text", R"([{"data":{"imageUrl":"a"},"data":"x"}])", "{}", {}},
        {"repeated frames", R"([{"data":{"frames":[{"imageUrl":"a"}],"frames":[{"imageUrl":"b"}]}}])", "{}", {"b"}},
        {"repeated pool",
         R"([{"data":{"imageUrl":"__img_ref__:0"}}])",
         R"({"imagePool":["a"],"imagePool":["b"]})",
         {"b"}},
        {"pool after the snapshots",
         "[]",
         R"({"past":[{"nodes":[{"data":{"imageUrl":"__img_ref__:0"}}]}],"imagePool":["p"]})",
         {"p"}},
        {"repeated past", "[]", R"({"past":[{"nodes":[{"data":{"imageUrl":"a"}}]}],"past":5})", {}},
        {"repeated nodes",
         "[]",
         R"({"future":[{"nodes":[{"data":{"imageUrl":"a"}}],"nodes":[{"data":{"imageUrl":"b"}}]}]})",
         {"b"}},
        {"escaped key", R"([{"d\u0061ta":{"imageUrl":"a"}}])", "{}", {"a"}},
        {"nodes with trailing text", R"([{"data":{"imageUrl":"a"}}] x)", "{}", {}},
        {"broken history drops its pool",
         R"([{"data":{"imageUrl":"__img_ref__:0"}},{"data":{"imageUrl":"d"}}])",
         R"({"imagePool":["a"],"past":[})",
         {"d"}},
        {"history not an object", R"([{"data":{"imageUrl":"__img_ref__:0"}}])", R"([["a"]])", {}},
        {"deep unrelated values", R"([{"data":{"x":[[[[{"y":[1,2,{"z":null}]}]]]],"imageUrl":"a"}}])", "{}", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(c.nodes, c.history), c.expected);
    }
}

class ImageCleanup : public project_test::StoreTest {};

TEST_F(ImageCleanup, KeepsOnlyFilesNamedExactlyBySomeProject) {
    const std::string kept = image("kept.png");
    const std::string other_project = image("other.png");
    image("unreferenced.png");
    image("Case.png");
    image("back.png");
    // A backslash is part of a name here: the file is named by the path as the image replies give it.
    const std::string backslashed = image("a\\b.png");
    // No row names this file, yet it must survive: the clean-up removes files lying directly in
    // the folder and leaves subfolders with their content.
    test_support::write_file(images() / "sub" / "inner.png", "png");
    // Names in folders beside this one, whose texts sort next to its own, keep nothing in it.
    exec(fmt::format("INSERT INTO project_image_refs VALUES ('p1', '{}'), ('p2', '{}'), ('p1', '{}'), "
                     "('p1', 'https://host/unreferenced.png'), ('p1', 'images/back.png'), ('p1', '{}'), "
                     "('p2', '{}-old/unreferenced.png'), ('p2', '{}0/back.png'), ('p1', '{}')",
                     kept, other_project, (images() / "case.png").string(),
                     "file://" + (images() / "back.png").string(), images().string(), images().string(), backslashed)
             .c_str());
    // In byte order '-' comes before '/' and '0' right after it, so the rows for the `-old` and
    // `0` folders lie on either side of this folder's own. A lookup by a loosely bounded range of
    // paths would take them in and keep unreferenced.png or back.png.
    ASSERT_TRUE(cleanup_unreferenced_images(folders));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(images()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"kept.png", "other.png", "a\\b.png", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(images() / "sub" / "inner.png"));
}

// The first call starts with nothing on disk, not even the application data folder, and has to
// succeed.
TEST_F(ImageCleanup, CreatesAMissingFolderAndReportsFailures) {
    ASSERT_TRUE(cleanup_unreferenced_images(folders));
    EXPECT_TRUE(std::filesystem::is_directory(images()));

    // The folder made by the first call has to go before a plain file can take its name. With that
    // file in the way the folder cannot be made, and the clean-up returns this as an error.
    std::filesystem::remove_all(images());
    test_support::write_file(images(), "a file where the folder must go");
    EXPECT_EQ(cleanup_unreferenced_images(folders).error(),
              "Failed to create images dir: Not a directory (os error 20)");
}

}  // namespace
