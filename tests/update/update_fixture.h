// The release server with its own signing key, the manifest base address pointed at it, and the
// settings that trust that key.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/update/manifest.h"
#include "fakes/release/fake_release.h"

namespace update_test {

inline constexpr std::string_view kBrand = "tarnis";

inline std::string manifest_json(std::string_view version, std::string_view extra = "") {
    return R"({"version":")" + std::string(version) +
           R"(","platforms":{"linux-x86_64":{"url":"https://dl.example/app.run","sha256":"ab12","size":1234}})" +
           std::string(extra) + "}";
}

class ReleaseTest : public ::testing::Test {
  protected:
    ReleaseTest() {
        ::setenv("UPDATE_MANIFEST_URL", release.base_url().c_str(), 1);
        settings.trusted_keys = release.key().public_pem();
        // The release server is a loopback one, spoken to over plain http.
        settings.redirects = http::RedirectScope::HttpsOrLoopbackHttp;
    }
    ~ReleaseTest() override { ::unsetenv("UPDATE_MANIFEST_URL"); }

    std::string manifest_path(std::string_view channel = "stable") const {
        return fakes::FakeReleaseServer::manifest_path(kBrand, channel);
    }

    fakes::FakeReleaseServer release;
    commands::update::ManifestFetchSettings settings;
};

}  // namespace update_test
