// tarnis-headless takes the vendor addresses of the AI providers and keeps its standard output for the
// protocol alone.
#include <gtest/gtest.h>

#include "support/headless_runner.h"

namespace {

TEST(HeadlessProviderOptions, VendorAddressesAreAccepted) {
    test_support::HeadlessRunner runner;
    auto result = runner.run({test_support::invoke("get_relay_server_url")},
                             {"--ark-url", "http://127.0.0.1:9/api/v3", "--siliconflow-url", "http://127.0.0.1:9"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    ASSERT_EQ(result.replies().size(), 1u) << result.stderr_text;
    EXPECT_EQ(result.replies()[0]["ok"], true);
    EXPECT_EQ(result.lines.size(), 1u) << "nothing but protocol lines on standard output";
}

}  // namespace
