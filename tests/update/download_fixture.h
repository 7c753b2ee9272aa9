// The installer download against a loopback host: an application with its data in a temporary folder,
// the host's HEAD and GET routes for one installer (ranges honoured unless told otherwise), and the
// download events and state as the front end sees them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/update/download.h"
#include "commands/update/download_state.h"
#include "support/headless_app.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace update_test {

inline constexpr const char* kInstallerPath = "/files/installer.run";

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        slot = app->handle().try_state<commands::update::DownloadSlot>();
        ASSERT_TRUE(slot);
        cache = app->handle().paths().app_data / "update_cache";
    }

    // HEAD announces the size of `bytes` (or `announced`); GET sends them whole, or from the Range start
    // with 206 when `honour_range`.
    void serve(std::string bytes, bool honour_range = true, std::optional<std::uint64_t> announced = std::nullopt) {
        test_support::Reply head = test_support::Reply::empty(200);
        head.declared_length = announced.value_or(bytes.size());
        host.on("HEAD", kInstallerPath, head);
        host.on("GET", kInstallerPath, [bytes, honour_range](const test_support::RecordedRequest& request) {
            auto range = request.header("Range");
            if (range && honour_range) {
                const auto start = std::stoull(range->substr(6));
                return test_support::Reply::text(206, bytes.substr(start), "application/octet-stream");
            }
            return test_support::Reply::text(200, bytes, "application/octet-stream");
        });
    }

    Result<std::string> download(const std::string& version = "1.4.2",
                                 const std::optional<std::string>& token = std::nullopt,
                                 const std::string& query = "") {
        return commands::update::download_update(app->handle(), *slot, host.url(kInstallerPath + query), version,
                                                 "ABC123", token, settings);
    }

    // The payloads of "update://download-progress", in order.
    std::vector<std::string> progress() const {
        std::vector<std::string> payloads;
        for (const auto& event : app->backend().events())
            if (event.name == "update://download-progress")
                payloads.push_back(event.payload_json);
        return payloads;
    }
    std::string state() const { return app->invoke("get_download_state").json; }
    std::filesystem::path installer(const std::string& version = "1.4.2") const {
        return cache / (version + "-installer.run");
    }
    std::filesystem::path part(const std::string& version = "1.4.2") const {
        return cache / (version + "-installer.part");
    }

    // The host is a loopback one over plain http; redirects may lead back to it.
    commands::update::DownloadSettings settings{.redirects = http::RedirectScope::HttpsOrLoopbackHttp};
    test_support::TempDir home;
    std::unique_ptr<test_support::HeadlessApp> app;
    std::shared_ptr<commands::update::DownloadSlot> slot;
    std::filesystem::path cache;
    test_support::LoopbackServer host;
};

// One "update://download-progress" payload as the front end receives it.
inline std::string progress_event(std::uint64_t done, std::uint64_t total, const std::string& version,
                                  const std::string& status, const std::string& error = "") {
    std::string text = "{\"downloadedBytes\":" + std::to_string(done) + ",\"totalBytes\":" + std::to_string(total) +
                       ",\"version\":\"" + version + "\",\"status\":\"" + status + "\"";
    if (!error.empty())
        text += ",\"error\":\"" + error + "\"";
    return text + "}";
}

}  // namespace update_test
