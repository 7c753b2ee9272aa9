// Relay contexts and their loaders, and the plain relay calls: the JSON POST, the public model list and
// the URL component encoding.
#include <gtest/gtest.h>

#include "commands/ai_session.h"
#include "core/uuid.h"
#include "fakes/relay/client_state.h"
#include "fakes/relay/fake_relay.h"
#include "relay/client_calls.h"
#include "relay/client_context.h"
#include "relay/config.h"
#include "relay_fixture.h"

using namespace relay;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

using relay_test::bare_app;

// An app from bare_app has no relay config until this is called, and LoadersCheckInOrder relies on
// that for its first three errors. The config goes in as a shared pointer, the type the loaders'
// "relay config not initialized" check is paired with here.
void register_config(const fw::AppHandle& app, std::string url) {
    app.manage(std::make_shared<RelayConfig>(RelayConfig{std::move(url)}));
}

// No relay issued this session, so it serves the stores and the loaders, not a signed call. The
// ids and the fixed key bytes are enough for them; its other members keep their defaults.
RelaySession some_session() {
    RelaySession session;
    session.session_id = "s1";
    session.user_id = "u1";
    session.session_key.fill(3);
    return session;
}

// Hyphenated lower-case text of a version-4 UUID with the RFC variant.
bool is_uuid_v4(const std::string& text) {
    // The length comes first because it makes the reads at 14 and 19 valid. Index 14 is the first
    // digit of the third group, the version; index 19 is the first digit of the fourth, whose top
    // two bits must be 10, which leaves 8, 9, a or b.
    if (text.size() != 36 || text[14] != '4' || std::string_view("89ab").find(text[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        // At the four dash positions only '-' passes; elsewhere only a lower-case hex digit does,
        // so upper-case text is refused.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// An address where nothing listens.
std::string closed_address() {
    // The server is started just to be given a port. Its URL is read while it runs, and stopping
    // it leaves an address that refuses connections.
    test_support::LoopbackServer server;
    auto url = server.base_url();
    server.stop();
    return url;
}

// The session and the transport key live in process-wide stores, so they are reset on both sides
// of each test. A session left by an earlier test would turn the expected "not logged in" into
// another result.
class ContextTest : public ::testing::Test {
  protected:
    ContextTest() { fakes::reset_relay_client_state(); }
    ~ContextTest() override { fakes::reset_relay_client_state(); }
};

}  // namespace

// Run in a process of their own, where start-up never filled the device identity.
TEST(ContextWithoutDevice, LoadersAndLoginNeedTheDeviceIdentity) {
    // The child runs this test alone in a fresh process, so no earlier test has filled the identity.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child would not reach the parent, so the checks are joined into
    // one bool that travels as the exit code. Config, session and key are all set first, which
    // leaves the device identity as the one thing missing. The client context still loads, as it
    // needs no device, and login must fail before its first request.
    EXPECT_EXIT(
        {
            auto app = bare_app();
            fakes::FakeRelay fake;
            register_config(app, fake.base_url());
            set_relay_session(some_session());
            set_transport_key(Key32{});
            bool ok = load_relay_context(app).error() == "device identity not initialized" &&
                      load_relay_device_context(app).error() == "device identity not initialized" &&
                      load_relay_client_context(app).has_value() &&
                      commands::ai::login(app, "demo", "demo").error() == "device not initialized" &&
                      fake.server().request_count() == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each step supplies one more thing and expects the error for the next one missing: config, then
// session, then transport key. A loader that checked in another order would give a different text
// at one of the steps.
TEST_F(ContextTest, LoadersCheckInOrder) {
    test_support::TempDir folder;
    // The identity is filled before anything else so that no loader below can stop at a missing
    // device.
    init_device_identity(DeviceSettings{.app_data_dir = folder / "data"});
    ASSERT_NE(device_identity(), nullptr);

    auto app = bare_app();
    EXPECT_EQ(load_relay_context(app).error(), "relay config not initialized");
    EXPECT_EQ(load_relay_client_context(app).error(), "relay config not initialized");
    EXPECT_EQ(load_relay_device_context(app).error(), "relay config not initialized");

    register_config(app, "http://127.0.0.1:9");
    EXPECT_EQ(load_relay_context(app).error(), "not logged in");
    // With a key but no session the answer stays "not logged in", which shows that the session is
    // checked before the key. The key is then taken away again so that the session alone runs into
    // the key check.
    set_transport_key(Key32{});
    EXPECT_EQ(load_relay_context(app).error(), "not logged in");
    set_transport_key(std::nullopt);
    set_relay_session(some_session());
    EXPECT_EQ(load_relay_context(app).error(), "aes key not negotiated");

    // A recognisable fill: the stored 32-byte key must come back in the context as Bytes(32, 9).
    Key32 key;
    key.fill(9);
    set_transport_key(key);
    auto first = load_relay_context(app);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->client.server_url, "http://127.0.0.1:9");
    EXPECT_EQ(first->client.transport_key, Bytes(32, 9));
    EXPECT_EQ(first->session.session_id, "s1");
    EXPECT_EQ(first->device.device_id, device_identity()->device_id);
    EXPECT_TRUE(is_uuid_v4(first->client.request_id)) << first->client.request_id;

    // A context keeps its copies whatever happens to the stores afterwards.
    set_relay_session(std::nullopt);
    EXPECT_EQ(first->session.session_id, "s1");
    // The session has just been cleared, so this load also shows that the device context needs no
    // login. Its request id is new, since each load makes its own.
    auto second = load_relay_device_context(app);
    ASSERT_TRUE(second);
    EXPECT_NE(second->client.request_id, first->client.request_id);
}

TEST_F(ContextTest, ClientContextNeedsNeitherLoginNorKey) {
    auto app = bare_app();
    register_config(app, "http://127.0.0.1:9");
    auto context = load_relay_client_context(app);
    ASSERT_TRUE(context) << context.error();
    // A key that was never negotiated is an empty byte string here, not an error as in
    // load_relay_context.
    EXPECT_TRUE(context->transport_key.empty());
}

TEST(PostRelayJson, AnyStatusIsAReply) {
    fakes::FakeRelay fake;
    auto context = new_relay_client_context(fake.base_url(), {});
    // A 500 still comes back as a value, so callers of post_relay_json must look at the status
    // themselves; the error side is for a request that got no reply.
    fake.server().on("POST", "/api/relay/x", Reply::json(500, Json{{"error", "busy"}}));
    auto reply = post_relay_json(context, "/api/relay/x", Json{{"b", 1}, {"a", "é"}}, "x");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 500);
    auto recorded = fake.server().requests_to("POST", "/api/relay/x");
    ASSERT_EQ(recorded.size(), 1u);
    // The exact bytes matter: members given as b, a are written as a, b, without white space, and
    // é stays UTF-8 instead of becoming an escape.
    EXPECT_EQ(recorded[0].body, R"({"a":"é","b":1})");
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");

    auto unreachable = new_relay_client_context(closed_address(), {});
    // The last argument is the label that opens the error text, here "stream_ticket request: ".
    auto failed = post_relay_json(unreachable, "/api/relay/x", Json::object(), "stream_ticket");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("stream_ticket request: ")) << failed.error();
}

TEST(GetPublicModels, Table) {
    fakes::FakeRelay fake;
    auto context = new_relay_client_context(fake.base_url(), {});
    struct Case {
        const char* name;
        Reply reply;
        Result<std::vector<std::string>> expected;
    };
    using List = std::vector<std::string>;
    // Entries that are not texts are dropped, so ["a", 1, "b"] gives a and b. JSON of the wrong
    // shape gives an empty list, not an error. An error status does fail, with a text built from
    // the status, the error member and, on a second line, the trace id.
    const Case cases[] = {
        {"texts only", Reply::json(200, Json{{"models", Json::array({"a", 1, "b"})}}), List{"a", "b"}},
        {"models a text", Reply::json(200, Json{{"models", "a"}}), List{}},
        {"no models", Reply::json(200, Json::object()), List{}},
        {"reply an array", Reply::json(200, Json::array({"a"})), List{}},
        {"error status", Reply::json(503, Json{{"error", "down"}, {"trace_id", "T"}}),
         std::unexpected(std::string("[503] down\n售后编号：T"))},
    };
    // A queued reply answers one request, so each row uses up its own and the fake's normal route
    // is back after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.server().enqueue("GET", "/api/relay/public/models", c.reply);
        auto models = get_public_models(context, "video");
        ASSERT_EQ(models.has_value(), c.expected.has_value()) << (models ? "" : models.error());
        if (models)
            EXPECT_EQ(*models, *c.expected);
        else
            EXPECT_EQ(models.error(), c.expected.error());
    }
    EXPECT_EQ(fake.server().requests_to("GET", "/api/relay/public/models").back().query, "type=video");

    // A body that is not JSON at all is an error, unlike the well-formed replies of the wrong
    // shape above.
    fake.server().enqueue("GET", "/api/relay/public/models", Reply::text(200, "models"));
    EXPECT_TRUE(get_public_models(context, "text").error().starts_with("parse get_public_models response: "));

    // The fake's own list.
    EXPECT_EQ(get_public_models(context, "text"), List{"tarnis/text-1"});

    auto unreachable = new_relay_client_context(closed_address(), {});
    EXPECT_TRUE(get_public_models(unreachable, "text").error().starts_with("get_public_models request: "));
}

TEST(RequestId, VersionAndVariantBitsOverTheRandomBytes) {
    // All ones show which bits are cleared and all zeros which are set: byte 6 goes from ff to 4f
    // and from 00 to 40, byte 8 from ff to bf and from 00 to 80. The other bytes pass through
    // unchanged.
    std::array<std::uint8_t, 16> ones;
    ones.fill(0xff);
    EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(format_uuid_v4(std::array<std::uint8_t, 16>{}), "00000000-0000-4000-8000-000000000000");
}
