/*
 * Builds blobs of compressed files, opens them as tables and checks lookup, script hashes and the
 * handling of damaged data. Files are gathered as sources, packed into a blob, and read back by
 * key, with each file decompressed on the way out. Opening a blob can fail as a whole, while a
 * damaged stream makes just its own file count as missing.
 */
#include "context/embedded_files.h"

#include <gtest/gtest.h>

#include "context/embedded_files_builder.h"
#include "front_end_fixture.h"

namespace {

using test_support::FrontEndFixture;

TEST(EmbeddedFiles, EveryFileIsFoundThroughThePerfectHashAndNothingElse) {
    FrontEndFixture fixture;
    auto files = context::collect_front_end_files(fixture.dir.path()).value();
    ASSERT_EQ(fixture.table->size(), files.size());
    for (const auto& file : files) {
        SCOPED_TRACE(file.key);
        auto content = fixture.table->get(file.key);
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(*content, file.content);
    }
    // Lookup is exact in case and leading slash. The table has no fallbacks of its own, so /previz
    // misses here although the app scheme serves a page for it.
    for (const char* missing : {"/missing.js", "index.html", "/INDEX.HTML", "/previz", "/previz/", ""}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(fixture.table->get(missing).has_value());
    }
}

TEST(EmbeddedFiles, ManyKeysAllPlaced) {
    std::vector<context::EmbeddedSource> files;
    // Each file's text differs, for example /f/5.txt holds 35, so a key that led to another file's
    // slot would show up. The low brotli quality keeps packing 3000 files quick.
    for (int i = 0; i < 3000; ++i)
        files.push_back({"/f/" + std::to_string(i) + ".txt", std::to_string(i * 7)});
    auto table =
        context::EmbeddedFileTable::from_owned_blob(context::build_embedded_blob(files, {.brotli_quality = 1}).value())
            .value();
    for (const auto& file : files)
        ASSERT_EQ(table->get(file.key), file.content) << file.key;
}

TEST(EmbeddedFiles, EmptyFolderGivesAnEmptyTable) {
    auto table = context::EmbeddedFileTable::from_owned_blob(context::build_embedded_blob({}).value()).value();
    EXPECT_EQ(table->size(), 0u);
    EXPECT_FALSE(table->get("/index.html"));
    EXPECT_TRUE(table->script_hashes_for("/index.html").empty());
}

TEST(EmbeddedFiles, ScriptHashesCoverScriptFilesThenThePagesInlineScripts) {
    FrontEndFixture fixture;
    // Two script files (".js" and ".mjs"); CR LF counts as LF in the hash.
    auto hashes = fixture.table->script_hashes_for("/director.html");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], context::script_hash("export const main = 1;\n"));
    EXPECT_EQ(hashes[1], context::script_hash("export default 2;\n"));
    auto main_page = fixture.table->script_hashes_for("/index.html");
    ASSERT_EQ(main_page.size(), 3u);
    EXPECT_EQ(main_page[2], context::script_hash("boot()"));
    // The standard SHA-256 of the empty text, in the form a policy lists it.
    EXPECT_EQ(context::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(EmbeddedFiles, InlineScriptsSkipExternalOnes) {
    // Tag names match in any case, data-src does not count as src, and scripts is a different tag,
    // so a() and b() are left.
    auto scripts = context::inline_scripts(
        "<SCRIPT type=module>a()</SCRIPT><script src='x.js'></script><script data-src=\"y\">b()</script>"
        "<scripts>no</scripts>");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "a()");
    EXPECT_EQ(scripts[1], "b()");
}

TEST(EmbeddedFiles, CorruptOrTruncatedStreamCountsAsMissing) {
    FrontEndFixture fixture;
    std::string blob = fixture.blob;
    // Find the stream inside a copy of the blob by its bytes and overwrite it with garbage.
    auto entries = fixture.table->list();
    for (auto [path, stream] : entries) {
        if (path != "/previz/index.html")
            continue;
        size_t at = fixture.blob.find(stream);
        ASSERT_NE(at, std::string::npos);
        // Overwriting in place keeps the blob's length and the offsets of all other files, so the
        // table still opens and the damage shows only when this file is read.
        for (size_t i = 0; i < stream.size(); ++i)
            blob[at + i] = static_cast<char>(0xFF);
    }
    auto corrupt = context::EmbeddedFileTable::from_owned_blob(blob).value();
    EXPECT_FALSE(corrupt->get("/previz/index.html").has_value());
    EXPECT_TRUE(corrupt->get("/index.html").has_value());

    // Even empty content compresses to at least one byte, so empty input is a cut-off stream and
    // not an empty file.
    EXPECT_FALSE(context::brotli_decompress("").has_value());
    auto stream = entries.front().second;
    EXPECT_FALSE(context::brotli_decompress(stream.substr(0, stream.size() / 2)).has_value());
}

TEST(EmbeddedFiles, BlobThatIsNoTableIsRefused) {
    FrontEndFixture fixture;
    EXPECT_FALSE(context::EmbeddedFileTable::from_owned_blob("garbage").has_value());
    EXPECT_FALSE(context::EmbeddedFileTable::from_owned_blob(fixture.blob.substr(0, 100)).has_value());
}

}  // namespace
