// The sidecar ports an end-to-end run gives the program it starts: taken by tarnis-headless always and by
// the program only in an end-to-end run, so the product keeps its own ports whatever its environment says.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "lib/end_to_end.h"
#include "platform/process.h"
#include "support/build_paths.h"

namespace {

using app_lib::Program;

// The settings are read through a lookup function, so each case supplies an environment of its own
// and the one of the test process is neither read nor changed.
TEST(EndToEndSidecarPorts, TakenByTheTestProgramsAndIgnoredByTheProduct) {
    const std::map<std::string, std::string> ports = {{"TARNIS_E2E_DIRECTOR_PORT", "41001"},
                                                      {"TARNIS_E2E_VOICE_PORT", "41002"}};
    // Takes its map by value and adds the two ports to that copy. insert keeps a key that is
    // already there, so an entry passed in would win over the one in ports.
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(ports.begin(), ports.end());
        return more;
    };
    // director and voice are the ports expected in the end: 4318 and 8765 wherever nothing is
    // taken from the environment.
    struct Case {
        const char* name;
        Program program;
        std::map<std::string, std::string> env;
        std::uint16_t director;
        std::uint16_t voice;
    };
    // Only the exact value "1" makes the product take the ports; "true" does not. Where they are
    // not taken, even the bad port "x" is no error. Each port is taken by itself, so the voice
    // port alone leaves the director at 4318.
    const Case cases[] = {
        {"product, nothing set", Program::Product, {}, 4318, 8765},
        {"product, ports without the test variable", Program::Product, ports, 4318, 8765},
        {"product, test variable not 1", Program::Product, with({{"TARNIS_E2E", "true"}}), 4318, 8765},
        {"product, bad port without the test variable",
         Program::Product,
         {{"TARNIS_E2E_DIRECTOR_PORT", "x"}},
         4318,
         8765},
        {"product in an end-to-end run", Program::Product, with({{"TARNIS_E2E", "1"}}), 41001, 41002},
        {"product in an end-to-end run, no ports", Program::Product, {{"TARNIS_E2E", "1"}}, 4318, 8765},
        {"headless, ports without the test variable", Program::Headless, ports, 41001, 41002},
        {"headless, the voice port alone", Program::Headless, {{"TARNIS_E2E_VOICE_PORT", "41002"}}, 4318, 41002},
        {"headless, nothing set", Program::Headless, {}, 4318, 8765},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers as getenv does, with null for a variable that is not set. The pointer stays
        // valid because c.env outlives the call.
        auto settings = app_lib::start_up_sidecar_settings(c.program, [&](const char* name) -> const char* {
            auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        });
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->director.port, c.director);
        EXPECT_EQ(settings->voice.port, c.voice);
    }
}

// The empty text counts as set and is refused, unlike a null. 65536 is one above the highest port,
// and "12ab" and " 4000" show that the whole text has to be the number.
TEST(EndToEndSidecarPorts, AValueThatIsNoPortIsRefusedWhereTaken) {
    for (const char* value : {"", "0", "65536", "-1", "12ab", " 4000"}) {
        SCOPED_TRACE(value);
        auto settings = app_lib::start_up_sidecar_settings(Program::Headless, [&](const char* name) -> const char* {
            return std::string_view(name) == "TARNIS_E2E_VOICE_PORT" ? value : nullptr;
        });
        ASSERT_FALSE(settings);
        // The message names the variable and quotes the value as it was given, so a stray space
        // can be seen.
        EXPECT_EQ(settings.error(), std::string("TARNIS_E2E_VOICE_PORT is not a port: \"") + value + "\"");
    }
}

// The program itself, before it opens any display: a bad port stops an end-to-end run at once, and the
// product without the test variable never reads it (it goes on to fail at the missing display).
TEST(EndToEndSidecarPorts, TheProgramReadsThePortsOnlyInAnEndToEndRun) {
    for (const std::optional<std::string>& test_run : {std::optional<std::string>("1"), std::optional<std::string>()}) {
        SCOPED_TRACE(test_run.value_or("unset"));
        // The display number is one no server is expected to have, and WAYLAND_DISPLAY is unset so
        // that the program cannot open on the session the tests run in.
        auto run = platform::run_process({.program = (test_support::build_dir() / "tarnis-vastrel").string(),
                                          .env = {{"TARNIS_E2E", test_run},
                                                  {"TARNIS_E2E_DIRECTOR_PORT", "not a port"},
                                                  {"DISPLAY", ":99999"},
                                                  {"WAYLAND_DISPLAY", std::nullopt}},
                                          .timeout = std::chrono::seconds(30)});
        ASSERT_TRUE(run) << run.error();
        const bool refused = run->stderr_text.find("TARNIS_E2E_DIRECTOR_PORT is not a port") != std::string::npos;
        // Checked both ways: the refusal must appear with the test variable and must not appear
        // without it.
        EXPECT_EQ(refused, test_run.has_value()) << run->stderr_text;
        // A refused port ends the program with 2 and the missing display with 1, so the code also
        // tells how far it got.
        EXPECT_EQ(run->exit_code, test_run ? 2 : 1) << run->stderr_text;
    }
}

}  // namespace
