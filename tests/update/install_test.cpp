// verify_sha256 and install_update: only files of the update cache, the events of a verification, and
// the installer started beside a program that then exits.
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/update/install.h"
#include "core/sha256.h"
#include "download_fixture.h"
#include "support/build_paths.h"
#include "support/headless_runner.h"

namespace {

using namespace std::chrono_literals;
using update_test::progress_event;

namespace fs = std::filesystem;

class Verify : public update_test::DownloadTest {
  protected:
    // Uses the fixture's own app and slot, so a verification sees the record a download left.
    // There are three outcomes: true for a match, false for a mismatch, and an error when the path
    // is refused or the file cannot be opened.
    Result<bool> verify(const fs::path& path, const std::string& expected) {
        return commands::update::verify_sha256(app->handle(), *slot, path.string(), expected);
    }
    // Puts a file into the cache without a download, so the slot stays empty.
    fs::path cached(const std::string& name, const std::string& content) {
        fs::create_directories(cache);
        test_support::write_file(cache / name, content);
        return cache / name;
    }
    static std::string upper(std::string text) {
        // toupper is undefined for negative values, and a plain char may be signed, hence the cast
        // to unsigned char.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
};

TEST_F(Verify, UpperCaseChecksumMatches) {
    serve("installer bytes");
    ASSERT_TRUE(download());
    const std::string digest = sha256_hex("installer bytes");
    EXPECT_EQ(verify(installer(), upper(digest)), true);
    EXPECT_NE(state().find(R"("status":"completed")"), std::string::npos);
    const auto events = progress();
    ASSERT_GE(events.size(), 2u);
    // The events before these two belong to the download. "installer bytes" is 15 bytes long, and
    // a verification leaves the version empty in its events.
    EXPECT_EQ(
        std::vector(events.end() - 2, events.end()),
        (std::vector<std::string>{progress_event(0, 15, "", "verifying"), progress_event(15, 15, "", "completed")}));
}

TEST_F(Verify, MismatchDeletesTheFileAndEmptiesTheSlot) {
    // No text at all, the right digest behind a space, and the digest of other content. The middle
    // one shows that the expected value is not trimmed: without the space it would match.
    for (const auto& expected : {std::string(""), " " + sha256_hex("x"), sha256_hex("y")}) {
        SCOPED_TRACE(expected);
        // The mismatch deletes the installer, so each round has to download it again.
        serve("x");
        ASSERT_TRUE(download());
        EXPECT_EQ(verify(installer(), expected), false);
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_EQ(state(), "null");
        EXPECT_EQ(progress().back(), progress_event(0, 1, "", "failed", "SHA256 mismatch"));
    }
}

TEST_F(Verify, EmptyFileWithAnEmptySlot) {
    const auto path = cached("empty.run", "");
    EXPECT_EQ(verify(path, sha256_hex("")), true);
    EXPECT_EQ(progress(),
              (std::vector<std::string>{progress_event(0, 0, "", "verifying"), progress_event(0, 0, "", "completed")}));
    // Verification updates a record that is there but does not create one for a file that came
    // from elsewhere.
    EXPECT_EQ(state(), "null");
}

TEST_F(Verify, OnlyFilesOfTheCache) {
    test_support::TempDir outside;
    const auto outside_file = outside / "installer.run";
    test_support::write_file(outside_file, "keep me");
    const auto inside = cached("real.run", "keep me too");
    fs::create_symlink(inside, cache / "link.run");
    fs::create_directories(cache / "sub");
    test_support::write_file(cache / "sub" / "deep.run", "");
    // Being under the cache directory is not enough: the file must lie directly in it, be no link,
    // and be given by its full path. The ".." path begins with the cache's own text yet names a
    // file beside it, so comparing the beginning would let it pass.
    for (const fs::path& path : {outside_file, cache / "link.run", cache / "sub" / "deep.run", cache / ".." / "x.run",
                                 fs::path("update_cache/real.run"), cache / "sub"}) {
        SCOPED_TRACE(path);
        auto refused = verify(path, "");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "not a file of the update cache: " + path.string());
    }
    // The empty digest matches nothing, and a mismatch deletes the file. That both files survive
    // shows the path is refused before any hashing.
    EXPECT_TRUE(fs::exists(outside_file));
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_TRUE(progress().empty());

    // The place is acceptable here, so the error comes from opening the file. The verifying event
    // is sent after that step, hence none.
    auto missing = verify(cache / "missing.run", "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "open file: No such file or directory (os error 2)");
    EXPECT_TRUE(progress().empty());
}

class Install : public update_test::DownloadTest {
  protected:
    // Goes through the command as the front end does. The reply is JSON, so an error text arrives
    // in quotes, which the expected strings below include.
    std::string install(const fs::path& path) {
        auto reply = app->invoke("install_update", {{"filePath", path.string()}});
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }
    // Gives the program 200 ms to exit and takes a std::runtime_error from wait_exit as still
    // running. A test that expects false therefore waits that long.
    bool exited() {
        try {
            app->wait_exit(200ms);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
};

TEST_F(Install, RefusalsLeaveTheProgramRunning) {
    EXPECT_EQ(install(cache / "missing.run"), R"(error: "installer file not found")");
    test_support::TempDir outside;
    test_support::write_file(outside / "setup.run", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(install(outside / "setup.run"),
              "error: \"not a file of the update cache: " + (outside / "setup.run").string() + "\"");

    // A file of the cache that the download record does not name, or that changed since.
    const std::string script = "#!/bin/sh\nexit 0\n";
    serve(script);
    // The script's real digest goes into the record, so the refusals below come from the file
    // asked for and not from a record that could match nothing.
    ASSERT_TRUE(commands::update::download_update(app->handle(), *slot, host.url(update_test::kInstallerPath), "1.4.2",
                                                  sha256_hex(script), std::nullopt));
    fs::create_directories(cache);
    // Same bytes as the recorded installer under another name: the digest would match, so it is
    // the name that gets this one refused.
    test_support::write_file(cache / "other.run", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(install(cache / "other.run"), R"(error: "installer does not match the download record")");
    // One digit differs and the length stays the same, so comparing sizes would miss it. The file
    // has to be hashed again at install time.
    test_support::write_file(installer(), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(install(installer()), R"(error: "installer does not match the download record")");
    EXPECT_NE(state().find(R"("status":"completed")"), std::string::npos);
    EXPECT_FALSE(exited());
}

// Name and digest both match the record, so the call reaches the spawn. The kernel finds neither a
// program format nor a "#!" line and answers with error 8.
TEST_F(Install, DownloadThatIsNoProgramCannotStart) {
    const std::string bytes = "not a program at all";
    serve(bytes);
    ASSERT_TRUE(commands::update::download_update(app->handle(), *slot, host.url(update_test::kInstallerPath), "1.4.2",
                                                  sha256_hex(bytes), std::nullopt));
    EXPECT_EQ(install(installer()), R"x(error: "spawn update helper: Exec format error (os error 8)")x");
    // The status moves to installing before the spawn is tried. The program exits only after a
    // start that worked, so here it stays.
    EXPECT_NE(state().find(R"("status":"installing")"), std::string::npos);
    EXPECT_FALSE(exited());
}

// The whole road in the program: the host serves build/fake-installer, which records how it was started.
TEST(InstallRoad, InstallerOutlivesTheProgram) {
    const std::string bytes = test_support::read_file(test_support::build_dir() / "fake-installer");
    test_support::LoopbackServer host;
    host.on("HEAD", "/fake.run", test_support::Reply::text(200, bytes));
    host.on("GET", "/fake.run", test_support::Reply::text(200, bytes));
    test_support::HeadlessRunner runner;
    test_support::TempDir records;
    const fs::path record = records / "installer.jsonl";
    // This file does not exist yet. The installer waits for it before writing its second line,
    // which keeps it alive past the end of the program.
    const fs::path release = records / "release";
    runner.set_env("FAKE_INSTALLER_RECORD", record.string());
    runner.set_env("FAKE_INSTALLER_RELEASE", release.string());
    const std::string digest = sha256_hex(bytes);
    // The three commands are handed over together, so the path cannot be taken from the first
    // reply. It is built from the version instead, and the first reply is compared with it below.
    const fs::path path = runner.app_data_dir() / "update_cache" / "2.0.0-installer.run";

    // The order is required: the download writes the file and the record, the verification checks
    // the digest, and the install needs the matching record and ends the program.
    auto result = runner.run({
        test_support::invoke("download_update", {{"url", host.url("/fake.run")},
                                                 {"version", "2.0.0"},
                                                 {"expectedSha256", digest},
                                                 {"downloadToken", nullptr}}),
        test_support::invoke("verify_sha256", {{"filePath", path.string()}, {"expectedSha256", digest}}),
        test_support::invoke("install_update", {{"filePath", path.string()}}),
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const auto replies = result.replies();
    ASSERT_EQ(replies.size(), 3u) << result.stderr_text;
    EXPECT_EQ(replies[0]["value"], path.string());
    EXPECT_EQ(replies[1]["value"], true);
    EXPECT_EQ(replies[2]["ok"], true);

    // The program has ended; the installer, still running, writes its second line once released.
    test_support::write_file(release, "");
    std::vector<nlohmann::json> lines;
    // The installer runs on by itself and nobody waits for its exit, so its record is polled for
    // about a minute. Each round reads the file from the beginning, hence the clear.
    for (int i = 0; i < 6000 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        lines.clear();
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["argv"], (nlohmann::json{path.string(), "/S", "/R"}));
    EXPECT_EQ(lines[0]["sid"], lines[0]["pid"]);       // a session of its own
    EXPECT_NE(lines[1]["parent"], "tarnis-headless");  // the program ended while the installer ran on
}

}  // namespace
