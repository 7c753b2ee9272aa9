/*
 * Builds the app under test together with the relay it talks to, and gives tests short calls for
 * driving both. The constructor clears the shared relay client state and redirects the data folder
 * before it starts the app with the fake relay's address; the destructor stops the app before
 * clearing that state again. In between, a test scripts the relay's listing, sends commands that
 * must succeed or must fail, and reads back the calls and progress events they caused.
 */
#include "component_fixture.h"

#include <cstdlib>
#include <mutex>

#include "fakes/relay/client_state.h"
#include "jimeng/runner.h"
#include "support/build_paths.h"

using Json = nlohmann::json;

namespace jimeng_test {

ComponentTest::ComponentTest() {
    fakes::reset_relay_client_state();
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    auto options = test_support::HeadlessApp::default_options();
    options.relay_url = fake.base_url();
    app = std::make_unique<test_support::HeadlessApp>(options);
    jimeng::jimeng_settings(app->handle())->clock = &clock;
    fake.server().on("GET", fakes::kJimengDownloadPath, [](const test_support::RecordedRequest& request) {
        return fakes::ranged_file_reply(request, tool_bytes());
    });
}

ComponentTest::~ComponentTest() {
    // The app goes first, so that it is no longer running when the relay client state is cleared.
    app.reset();
    fakes::reset_relay_client_state();
}

void ComponentTest::login() {
    auto reply = app->invoke("login", Json{{"username", "demo"}, {"password", "demo"}});
    ASSERT_TRUE(reply.ok) << reply.json;
}

jimeng::JimengPaths ComponentTest::paths() const {
    return *jimeng::resolve_jimeng_paths(app->handle());
}

const std::string& ComponentTest::tool_bytes() {
    static const std::string bytes = test_support::read_file(test_support::build_dir() / "fake-dreamina");
    return bytes;
}

void ComponentTest::list(Json release) {
    list_in_turn({std::move(release)});
}

void ComponentTest::list_in_turn(std::vector<Json> releases) {
    // Shared by pointer so that copies of the handler advance one counter, and locked because the
    // relay may answer from other threads.
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    fake.on_call(fakes::kJimengListingPath, [releases = std::move(releases), state](const fakes::RelayCall&) {
        std::lock_guard lock(state->first);
        // With two releases the calls get index 0, 1, 1, 1 and so on. The list must not be empty,
        // as its last entry is found from size() - 1.
        const Json& release = releases[std::min(state->second++, releases.size() - 1)];
        return test_support::Reply::json(200, {{"ok", true}, {"data", release}});
    });
}

std::size_t ComponentTest::listing_calls() const {
    return fake.calls_to(fakes::kJimengListingPath).size();
}

Json ComponentTest::ok(const std::string& command, Json args) {
    auto reply = app->invoke(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.json;
    return Json::parse(reply.json);
}

Json ComponentTest::error(const std::string& command, Json args) {
    auto reply = app->invoke(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << ": " << reply.json;
    auto text = Json::parse(reply.json);
    // A rejection is often a JSON string that itself holds the error's JSON, so it is parsed
    // twice. The inner parse does not throw; text that is not JSON gives a discarded value.
    return text.is_string() ? Json::parse(text.get<std::string>(), nullptr, false) : text;
}

std::vector<Json> ComponentTest::progress() const {
    std::vector<Json> out;
    for (const auto& event : app->backend().events()) {
        if (event.name == "jimeng://cli-progress")
            out.push_back(Json::parse(event.payload_json));
    }
    return out;
}

}  // namespace jimeng_test
