// Both sidecars played by build/fake-sidecar, linked into a temporary executable folder under the real
// programs' names, on free loopback ports, with short waits.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace director_test {

// A port nothing listens on right now.
std::uint16_t free_port();
// Whether the process is gone (or a zombie nobody waits for).
bool process_ended(pid_t pid);
// Waits up to a few seconds for it.
bool ends_soon(pid_t pid);
// One GET without proxy; the body, or nothing when the request failed.
std::optional<std::string> fetch(const std::string& url);

class SidecarTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Start options with the fake's folder, the ports and short waits; the relay base ends in slashes.
    app_lib::StartOptions options() const;
    void link_sidecars() const;
    void set_mode(const std::string& mode) const;
    // One record per start of a fake sidecar, in start order.
    std::vector<nlohmann::json> starts() const;
    // The records once at least `count` starts have written theirs (a started fake may still be loading
    // when a call that does not wait for it replies), or what is there after a few seconds.
    std::vector<nlohmann::json> wait_for_starts(std::size_t count) const;
    // The sidecar variables a start record holds (TARNIS_DIRECTOR_*, DEEPSEEK_*, VOICE_*), as "NAME=value",
    // in the order the sidecar saw them.
    static std::vector<std::string> sidecar_env(const nlohmann::json& start);

    // The app's data and config folders, fresh for each test.
    test_support::TempDir home_;
    test_support::TempDir programs_;
    test_support::TempDir records_;
    std::uint16_t director_port_ = 0;
    std::uint16_t voice_port_ = 0;
    std::string relay_base_ = "http://127.0.0.1:8444//";
};

}  // namespace director_test
