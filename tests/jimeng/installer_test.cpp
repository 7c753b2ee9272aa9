// The installer through `jimeng_cli_install`: the listing, the download with resume and ticket renewal,
// verification, swap-in, the self-check, the install record and the progress events.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "component_fixture.h"
#include "fakes/release/fake_release.h"
#include "jimeng/install.h"
#include "jimeng/runner.h"
#include "support/temp_dir.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

class InstallerTest : public jimeng_test::ComponentTest {
  protected:
    InstallerTest() { login(); }

    // An empty version asks for whatever release is listed; any other text has to match the listed
    // version.
    Json install(std::string version = "") { return ok("jimeng_cli_install", {{"version", version}}); }
    Json install_error(std::string version = "") { return error("jimeng_cli_install", {{"version", version}}); }
    std::filesystem::path part() const { return paths().download_part_path(); }
    std::filesystem::path tool() const { return jimeng::jimeng_cli_exe_path(paths()); }
    // Plants the leftover of an earlier download. The directory is created first because no
    // installation may have run yet.
    void write_part(const std::string& bytes) {
        std::filesystem::create_directories(paths().bin_dir());
        test_support::write_file(part(), bytes);
    }
    // The stand-in answers "version" with this data.
    void tool_reports(const Json& data) {
        // One rule: a call whose arguments begin with "version" prints the given data in an ok
        // envelope. The envelope is dumped to text because stdout is a string inside the script,
        // which is itself JSON.
        Json script = {{"rules", {{{"prefix", {"version"}}, {"stdout", Json{{"ok", true}, {"data", data}}.dump()}}}}};
        std::filesystem::create_directories(paths().state_dir());
        test_support::write_file(paths().state_dir() / "script.json", script.dump());
    }
    // Counts requests to the standard download path only; a test that lists another address, such
    // as /dl/expired, does not see those requests here.
    std::vector<test_support::RecordedRequest> downloads() const {
        return fake.server().requests_to("GET", fakes::kJimengDownloadPath);
    }
    // Builds a complete event. Comparing whole objects also catches an unexpected extra member,
    // and the null default for the error demands that the event carries none.
    static Json event(const char* phase, std::uint64_t downloaded, std::uint64_t total, Json error = nullptr,
                      std::string version = "1.0.0") {
        return {{"phase", phase}, {"downloaded", downloaded}, {"total", total}, {"version", version}, {"error", error}};
    }
};

TEST_F(InstallerTest, InstallsTheListedReleaseWithEventsInOrder) {
    const std::string& bytes = tool_bytes();
    const std::uint64_t size = bytes.size();
    list(fakes::jimeng_release(bytes));

    Json status = install();
    EXPECT_EQ(status, (Json{{"installed", true},
                            {"version", "1.0.0"},
                            {"path", tool().string()},
                            {"latest", {{"version", "1.0.0"}, {"size", size}}},
                            {"updateAvailable", false}}));
    EXPECT_EQ(test_support::read_file(tool()), bytes);
    EXPECT_FALSE(std::filesystem::exists(part()));
    Json record = Json::parse(test_support::read_file(paths().installed_meta_path()));
    EXPECT_EQ(record["version"], "1.0.0");
    EXPECT_EQ(record["sha256"], fakes::sha256_hex(bytes));
    EXPECT_EQ(record["size"], size);
    // Unix seconds of 2024-01-01T00:00:00Z, the time at which the manual clock stands.
    EXPECT_EQ(record["installedAt"], 1704067200);
    ASSERT_EQ(downloads().size(), 1u);
    // With no part file there is nothing to resume, so the request must ask for the whole file.
    EXPECT_FALSE(downloads()[0].header("Range"));

    auto events = progress();
    // Six is the least possible: two events at zero bytes, at least one with data, then verifying,
    // installing and completed.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[0], event("downloading", 0, size));
    EXPECT_EQ(events[1], event("downloading", 0, size));  // the file is open, nothing written yet
    std::uint64_t last = 0;
    // Walks the data events only, leaving out the first two and the last three. With six events
    // only index 2 is visited. Each count must be larger than the one before, and the last must
    // reach the full size.
    for (std::size_t i = 2; i + 3 < events.size(); ++i) {
        EXPECT_EQ(events[i]["phase"], "downloading");
        EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last);
        last = events[i]["downloaded"];
    }
    EXPECT_EQ(last, size);
    EXPECT_EQ(events[events.size() - 3], event("verifying", size, size));
    EXPECT_EQ(events[events.size() - 2], event("installing", size, size));
    EXPECT_EQ(events[events.size() - 1], event("completed", size, size));
}

TEST_F(InstallerTest, ResumeAppendsOn206AndRestartsOn200) {
    const std::string& bytes = tool_bytes();
    const std::uint64_t size = bytes.size();
    list(fakes::jimeng_release(bytes));
    // The first 1000 bytes are genuine, so the rest can be appended and the result still passes
    // the checksum.
    write_part(bytes.substr(0, 1000));
    install();
    ASSERT_EQ(downloads().size(), 1u);
    EXPECT_EQ(downloads()[0].header("Range"), "bytes=1000-");
    EXPECT_EQ(progress()[1], event("downloading", 1000, size));

    // A host that ignores the range sends everything: the part file starts over.
    fake.server().on("GET", fakes::kJimengDownloadPath, Reply::text(200, bytes, "application/octet-stream"));
    // Without the old tool, the final read can only see what the second installation wrote.
    std::filesystem::remove(tool());
    write_part("stale bytes of an older download");
    // Events of the first installation stay in the list. This index is the second one's first
    // event, and the next is the event sent once the file is open.
    const std::size_t before = progress().size();
    install();
    // The stale text is 32 bytes long, so a resume is still requested. The 200 reply then sets the
    // count back to 0 instead of appending.
    EXPECT_EQ(downloads().back().header("Range"), "bytes=32-");
    EXPECT_EQ(progress()[before + 1], event("downloading", 0, size));
    EXPECT_EQ(test_support::read_file(tool()), bytes);
}

TEST_F(InstallerTest, RangePastTheEndDeletesThePartFile) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    // One byte longer than the release, so the requested range starts beyond the end and the
    // server answers 416.
    write_part(bytes + "x");
    Json failure = install_error();
    EXPECT_EQ(failure, (Json{{"kind", "other"},
                             {"code", 416},
                             {"class", "resume_out_of_range"},
                             {"message", "续传越界（.part 已重置），请重试"}}));
    EXPECT_FALSE(std::filesystem::exists(part()));
    // The event still reports the length the part file had, size + 1, although the file itself is
    // gone by now.
    EXPECT_EQ(progress().back(), event("failed", bytes.size() + 1, bytes.size(), "续传越界（.part 已重置），请重试"));
}

TEST_F(InstallerTest, ThreeExpiredTicketsFailAndKeepThePartFile) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    fake.server().on("GET", fakes::kJimengDownloadPath, Reply::text(403, "expired"));
    // An expired ticket says nothing against the bytes already on disk, so they must survive for a
    // later resume.
    write_part("partial");
    Json failure = install_error();
    EXPECT_EQ(failure["code"], 403);
    EXPECT_EQ(failure["class"], "ticket_expired");
    EXPECT_EQ(failure["message"], "组件下载票据反复过期——请稍后重试");
    // Three attempts in all: the listed address, then one after each of the two renewals.
    EXPECT_EQ(downloads().size(), 3u);
    EXPECT_EQ(listing_calls(), 3u);  // the first listing and two renewals
    EXPECT_EQ(test_support::read_file(part()), "partial");
    EXPECT_EQ(progress().back()["phase"], "failed");
}

TEST_F(InstallerTest, ARenewalOfTheSameVersionGoesOnWithItsAddress) {
    const std::string& bytes = tool_bytes();
    // The two listings differ only in the leading "V", which must not count as a change of
    // version.
    Json first = fakes::jimeng_release(bytes, "1.2.3");
    first["url"] = "/dl/expired";
    Json renewed = fakes::jimeng_release(bytes, "V1.2.3");
    renewed["url"] = fake.base_url() + fakes::kJimengDownloadPath;  // absolute addresses are used as they are
    list_in_turn({first, renewed});
    fake.server().on("GET", "/dl/expired", Reply::empty(403));
    tool_reports({{"version", "1.2.3"}});

    Json status = install("1.2.3");
    EXPECT_EQ(status["version"], "1.2.3");  // the listing in use stays the first one
    EXPECT_EQ(listing_calls(), 2u);
    // The refused request went to /dl/expired, so only the one to the renewed address is counted.
    EXPECT_EQ(downloads().size(), 1u);
}

TEST_F(InstallerTest, RenewalFailures) {
    const std::string& bytes = tool_bytes();
    Json expired = fakes::jimeng_release(bytes);
    expired["url"] = "/dl/expired";
    fake.server().on("GET", "/dl/expired", Reply::empty(403));
    Json other_version = fakes::jimeng_release(bytes, "1.0.1");
    Json without_url = fakes::jimeng_release(bytes);
    without_url.erase("url");
    struct Case {
        const char* name;
        Json renewal;
        std::string message;
    };
    // Each renewal is the answer to the second listing call, after the first address was refused
    // with 403. A null stands for a relay that no longer lists a release.
    const Case cases[] = {
        {"no release", nullptr, "换票失败：服务端清单变为未上架"},
        {"another version", other_version, "换票失败：上架版本在下载途中有变，请重新发起安装"},
        {"no url", without_url, "换票失败：新清单缺少 url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_in_turn({expired, c.renewal});
        Json failure = install_error();
        // These errors carry code -1 and no class; comparing the whole object would show one if it
        // appeared.
        EXPECT_EQ(failure, (Json{{"kind", "other"}, {"code", -1}, {"message", c.message}}));
        EXPECT_EQ(progress().back()["error"], c.message);
    }
}

TEST_F(InstallerTest, DownloadStatusTable) {
    list(fakes::jimeng_release(tool_bytes()));
    struct Case {
        const char* name;
        Reply reply;
        Json expected;
    };
    // A 204 is a success status but brings no file, so it is refused in the same way as the 500.
    // Only the 404 has wording of its own.
    const Case cases[] = {
        {"404", Reply::empty(404), {{"kind", "other"}, {"code", 404}, {"message", "服务端没有该版本的组件文件"}}},
        {"500", Reply::text(500, "down"), {{"kind", "other"}, {"code", 500}, {"message", "组件下载 HTTP 500"}}},
        {"204", Reply::empty(204), {{"kind", "other"}, {"code", 204}, {"message", "组件下载 HTTP 204"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().on("GET", fakes::kJimengDownloadPath, c.reply);
        EXPECT_EQ(install_error(), c.expected);
    }
    // A body cut short keeps what arrived, for the next installation to resume from.
    fake.server().on("GET", fakes::kJimengDownloadPath, Reply::truncated(200, "first bytes", 1000));
    // An interrupted transfer is reported as kind "network", unlike the refusals by status above,
    // which are "other".
    Json cut = install_error();
    EXPECT_EQ(cut["kind"], "network");
    EXPECT_TRUE(cut["message"].get<std::string>().starts_with("组件下载中断: ")) << cut;
    EXPECT_EQ(test_support::read_file(part()), "first bytes");
}

// The limit is inclusive: an expiry exactly 30 seconds ahead causes a second fetch, one 31 seconds
// ahead does not. The offset case is 15:00 UTC on 31 December, nine hours before the clock. A time
// that cannot be parsed is treated as if it would not expire.
TEST_F(InstallerTest, AnExpiringListingIsFetchedOnceMore) {
    const std::string& bytes = tool_bytes();
    struct Case {
        const char* name;
        std::string expires_at;
        std::size_t listing_calls;
    };
    // The manual clock stands at 2024-01-01T00:00:00Z.
    const Case cases[] = {
        {"within 30 s", "2024-01-01T00:00:30Z", 2},
        {"in the past", "2023-12-31T23:00:00+08:00", 2},
        {"later", "2024-01-01T00:00:31Z", 1},
        {"not RFC 3339", "2024-01-01 soon", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the tool, the record and any part file, so that each case is a first
        // installation.
        std::filesystem::remove_all(paths().root);
        const std::size_t before = listing_calls();
        Json release = fakes::jimeng_release(bytes);
        release["expiresAt"] = c.expires_at;
        list(release);
        // The second listing has the same expiry as the first, yet the installation goes on. One
        // extra fetch is the limit, so a short-lived listing cannot cause a loop.
        install();
        EXPECT_EQ(listing_calls() - before, c.listing_calls);
    }
}

TEST_F(InstallerTest, OnlyTheListedVersionIsInstalled) {
    list(fakes::jimeng_release(tool_bytes(), "1.2.0"));
    // The request is trimmed before it is compared and quoted, but not padded: 1.2 and 1.2.0 are
    // different versions.
    EXPECT_EQ(install_error(" 1.2 ")["message"], "请求安装 1.2，但服务端当前上架的是 1.2.0——只允许安装上架版本");
    // "latest" has no special meaning; it is compared like any other version text.
    EXPECT_EQ(install_error("latest")["message"], "请求安装 latest，但服务端当前上架的是 1.2.0——只允许安装上架版本");
    EXPECT_TRUE(downloads().empty());
    // The refusal comes before the first event, so a listener sees neither a start nor a failure.
    EXPECT_TRUE(progress().empty());

    fake.on_call(fakes::kJimengListingPath, [](const fakes::RelayCall&) {
        return Reply::json(200, {{"ok", true}, {"data", nullptr}});
    });
    EXPECT_EQ(install_error()["message"], "服务端尚未上架即梦组件版本，请稍后再试");
    Json without_url = fakes::jimeng_release(tool_bytes());
    without_url.erase("url");
    list(without_url);
    EXPECT_EQ(install_error()["message"], "组件清单缺少下载地址（url）");
}

TEST_F(InstallerTest, WithoutListedSizeOrLengthTheTotalIsZero) {
    const std::string& bytes = tool_bytes();
    Json release = fakes::jimeng_release(bytes);
    // A listed size of 0 means unknown, and a chunked reply has no Content-Length to take its
    // place.
    release["size"] = 0;
    release["sha256"] = fakes::sha256_hex(bytes);
    // Changes the digest in place through a reference. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (auto& c : release["sha256"].get_ref<std::string&>())
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // upper case is accepted
    list(release);
    const std::size_t half = bytes.size() / 2;
    fake.server().on("GET", fakes::kJimengDownloadPath,
                     Reply::chunked(200, {bytes.substr(0, half), bytes.substr(half)}, std::chrono::milliseconds(0)));
    install();
    for (const auto& e : progress())
        EXPECT_EQ(e["total"], 0) << e;
    // The completed event gives 0 for the downloaded count as well, although the whole body
    // arrived.
    EXPECT_EQ(progress().back(), event("completed", 0, 0));
}

TEST_F(InstallerTest, AChecksumMismatchDeletesThePartFile) {
    Json release = fakes::jimeng_release(tool_bytes());
    // A well-formed digest of other content: the download itself succeeds and only the
    // verification can fail.
    release["sha256"] = fakes::sha256_hex("something else");
    list(release);
    Json failure = install_error();
    EXPECT_EQ(failure["code"], -3);
    EXPECT_EQ(failure["class"], "verify_failed");
    // Bytes with a wrong checksum cannot be completed by a resume, so unlike after a broken
    // transfer nothing is kept.
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(tool()));
    EXPECT_EQ(progress().back()["phase"], "failed");
    EXPECT_EQ(progress()[progress().size() - 2]["phase"], "verifying");
}

TEST_F(InstallerTest, ASelfCheckWithoutVersionKeepsTheToolAndTheOldRecord) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    // The tool answers ok but names no version, which is compared as an empty text. That is why
    // the expected message has two spaces in a row.
    tool_reports(Json::object());
    const std::string old_record = R"({"version":"0.9.0","sha256":"00","size":1,"installedAt":5})";
    test_support::write_file(paths().installed_meta_path(), old_record);
    const std::string message = "组件自报版本  与上架版本 1.0.0 不一致——拒绝标记安装成功";
    EXPECT_EQ(install_error(),
              (Json{{"kind", "other"}, {"code", -4}, {"class", "version_mismatch"}, {"message", message}}));
    // The tool is swapped in before the self-check and stays there when the check fails. The
    // record is written only after the check passes, so it still describes 0.9.0.
    EXPECT_EQ(test_support::read_file(tool()), bytes);
    EXPECT_EQ(test_support::read_file(paths().installed_meta_path()), old_record);
    EXPECT_EQ(progress().back(), event("failed", bytes.size(), bytes.size(), message));
}

TEST_F(InstallerTest, ASelfCheckThatFailsToRunIsVerifyFailed) {
    list(fakes::jimeng_release(tool_bytes()));
    Json script = {{"rules", {{{"prefix", {"version"}}, {"stdout", "not json"}, {"exit", 3}}}}};
    std::filesystem::create_directories(paths().state_dir());
    test_support::write_file(paths().state_dir() / "script.json", script.dump());
    Json failure = install_error();
    EXPECT_EQ(failure["code"], -4);
    // A tool that cannot run shares code -4 with a version mismatch; only the class tells the two
    // apart.
    EXPECT_EQ(failure["class"], "verify_failed");
    EXPECT_TRUE(failure["message"].get<std::string>().starts_with("组件装好后无法运行 `version`: ")) << failure;
    // The event's text begins differently from the returned message, so the two are checked
    // separately.
    EXPECT_TRUE(progress().back()["error"].get<std::string>().starts_with("version 验证失败: "));
}

TEST_F(InstallerTest, ASecondInstallationWhileOneRunsIsRefused) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    // Holds back the download reply, which keeps the first installation running for as long as the
    // test needs it.
    test_support::Gate gate;
    fake.server().on("GET", fakes::kJimengDownloadPath, Reply::text(200, bytes, "application/octet-stream").held(gate));
    fw::Payload payload;
    payload.value = Json{{"version", ""}};
    auto first = app->invoke_async("jimeng_cli_install", std::move(payload));
    // Waits up to 60 seconds (12000 times 5 ms) for the download request. Once it has been
    // recorded, the first installation is certainly under way.
    for (int i = 0; i < 12000 && downloads().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(downloads().size(), 1u);
    EXPECT_EQ(install_error(), (Json{{"kind", "other"}, {"code", -1}, {"message", "即梦组件正在安装中，请稍候"}}));
    gate.open();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(first.get().ok);
    install();  // and the next one runs again
}

TEST_F(InstallerTest, ABodyLargerThanTheListingIsStoppedAtOnce) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    // Sends the true file and then 1 MiB more. A chunked reply announces no length, so the excess
    // can only be noticed while the body is being written.
    fake.server().on("GET", fakes::kJimengDownloadPath,
                     Reply::chunked(200, {bytes, std::string(1 << 20, 'x')}, std::chrono::milliseconds(0)));
    Json failure = install_error();
    EXPECT_EQ(failure, (Json{{"kind", "other"}, {"code", -1}, {"message", "写入 .part 失败: 超出清单大小"}}));
    // How the body is split on arrival is not fixed, so the part file may hold less than the
    // release, but the excess is never written.
    EXPECT_LE(std::filesystem::file_size(part()), bytes.size());
    EXPECT_EQ(progress().back()["error"], "写入 .part 失败: 超出清单大小");
}

TEST_F(InstallerTest, ExitStopsADownloadInProgressWithAFailedEvent) {
    const std::string& bytes = tool_bytes();
    list(fakes::jimeng_release(bytes));
    test_support::Gate gate;
    fake.server().on("GET", fakes::kJimengDownloadPath, Reply::text(200, bytes, "application/octet-stream").held(gate));
    fw::Payload payload;
    payload.value = Json{{"version", ""}};
    auto running = app->invoke_async("jimeng_cli_install", std::move(payload));
    for (int i = 0; i < 12000 && downloads().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(downloads().size(), 1u);
    // Sets the exit flag directly while the download is waiting for its reply.
    jimeng::jimeng_settings(app->handle())->stopping->store(true);
    // The held reply is never released: only the exit flag can end the download.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);
    EXPECT_FALSE(std::filesystem::exists(tool()));
    EXPECT_EQ(progress().back()["phase"], "failed");
    // Opened only after all checks; an earlier release would let the download finish by itself and
    // prove nothing about the flag.
    gate.open();
}

}  // namespace
