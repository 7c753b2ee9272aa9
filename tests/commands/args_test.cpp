/*
 * Checks how the arguments of a call become typed C++ parameters, and which words the caller gets
 * when one does not fit. Small echo commands are built into a dispatcher, which a headless app
 * then serves; each test invokes them by name and compares the JSON reply. Since the bodies print
 * what they received, a reply shows the decoded values and not just success. Arguments are read in
 * the order their readers are listed, so the first one that fails decides the error.
 */
#include <gtest/gtest.h>

#include "lib/registry.h"
#include "test_rows.h"

using app_lib::CommandSpec;
using app_lib::Dispatcher;
namespace args = app_lib::args;

namespace {

// An empty type is enough here: take_port only needs some managed state to ask for, and never
// looks inside it.
struct Probe {};

// Builds the echo commands. Each row pairs a body with one reader per parameter, in the same
// order; the name given to a reader is the JSON key it looks up and the one its error quotes.
std::shared_ptr<Dispatcher> probe_commands() {
    std::vector<CommandSpec> rows;
    // A missing second text prints as "-", so {"first":"a"} gives a|- and can be told from an
    // empty string, which would give a|.
    rows.push_back(app_lib::sync(
        "take_text", 1,
        [](const std::string& a, const std::optional<std::string>& b) { return a + "|" + b.value_or("-"); },
        args::text("first"), args::opt_text("second")));
    // Puts both integer widths, an optional and a float in one row. An absent thickness prints as
    // "none", which no number could produce, so 0 and absent stay distinct.
    rows.push_back(app_lib::sync(
        "take_numbers", 1,
        [](std::uint32_t rows, std::optional<std::uint32_t> thickness, std::int64_t at, double scale) {
            // The float prints in its shortest form, so a scale of 12 comes back as 12 and not
            // 12.0.
            return fmt::format("{} {} {} {}", rows, thickness ? std::to_string(*thickness) : "none", at, scale);
        },
        args::u32("rows"), args::opt_u32("lineThickness"), args::i64("updatedAt"), args::f64("scale")));
    // Only the number of bytes is echoed: [0,255] gives "2 true". An element outside 0 to 255 has
    // to fail in the reader, before the body runs.
    rows.push_back(app_lib::sync(
        "take_bytes_and_flag", 1,
        [](const std::vector<std::uint8_t>& bytes, bool on) { return fmt::format("{} {}", bytes.size(), on); },
        args::bytes("bytes"), args::flag("on")));
    // The state reader stands before the port reader, and StateIsTakenBeforeTheArgumentAfterIt
    // depends on that order. The body returns a number, so its reply is bare JSON such as 8443,
    // without the quotes the text commands have.
    rows.push_back(app_lib::sync(
        "take_port", 1,
        [](const std::shared_ptr<Probe>&, std::optional<std::uint16_t> port) { return port.value_or(0); },
        args::state<Probe>("state"), args::opt_u16("port")));
    // Dumps the value it was given, so nested JSON returns as an escaped string. A JSON null
    // arrives as an empty optional and prints "none", not null.
    rows.push_back(app_lib::sync(
        "take_json", 1, [](const std::optional<json::Value>& v) { return v ? v->dump() : std::string("none"); },
        args::opt_json("payload")));
    return std::make_shared<Dispatcher>(std::move(rows));
}

}  // namespace

// One app serves every case. Failing cases often leave out later arguments on purpose: the i64
// cases send no scale, yet the error names updatedAt, because reading stops there. The range cases
// sit just past the edge: 65536 for u16, 4294967296 for u32 and 9223372036854775808 for i64.
TEST(CommandArgs, Table) {
    auto app = test_rows::make_app(probe_commands());
    // Without this state the take_port cases would fail on `state` before their port was read.
    ASSERT_TRUE(app.handle().manage(std::make_shared<Probe>()));
    struct Case {
        const char* name;
        const char* cmd;
        const char* args;
        bool ok;
        // The whole reply as JSON text, so a string keeps its quotes and escapes. Left empty, the
        // text is not compared and only ok counts, as in the "u32 exponent" case.
        std::string reply;
    };
    const Case cases[] = {
        {"texts", "take_text", R"({"first":"a","second":"b","extra":1})", true, R"("a|b")"},
        {"optional missing", "take_text", R"({"first":"a"})", true, R"("a|-")"},
        {"optional null", "take_text", R"({"first":"a","second":null})", true, R"("a|-")"},
        {"required null", "take_text", R"({"first":null})", false,
         R"("invalid args `first` for command `take_text`: invalid type: null, expected a string")"},
        {"required missing", "take_text", R"({})", false,
         R"("invalid args `first` for command `take_text`: command take_text missing required key first")"},
        {"payload not an object", "take_text", R"(["a"])", false,
         R"("invalid args `first` for command `take_text`: command take_text missing required key first")"},
        {"first failure only", "take_text", R"({"second":5})", false,
         R"("invalid args `first` for command `take_text`: command take_text missing required key first")"},
        {"optional ill-typed", "take_text", R"({"first":"a","second":5})", false,
         R"("invalid args `second` for command `take_text`: invalid type: integer `5`, expected a string")"},
        {"numbers", "take_numbers", R"({"rows":3,"updatedAt":-5,"scale":12})", true, R"("3 none -5 12")"},
        {"u32 negative", "take_numbers", R"({"rows":-1})", false,
         R"("invalid args `rows` for command `take_numbers`: invalid value: integer `-1`, expected u32")"},
        {"u32 fraction", "take_numbers", R"({"rows":2.5})", false,
         R"("invalid args `rows` for command `take_numbers`: invalid type: floating point `2.5`, expected u32")"},
        {"u32 exponent", "take_numbers", R"({"rows":1e2})", false, ""},
        {"u32 text", "take_numbers", R"({"rows":"3"})", false,
         R"("invalid args `rows` for command `take_numbers`: invalid type: string \"3\", expected u32")"},
        {"u32 too large", "take_numbers", R"({"rows":4294967296})", false,
         R"("invalid args `rows` for command `take_numbers`: invalid value: integer `4294967296`, expected u32")"},
        {"optional u32 null", "take_numbers", R"({"rows":1,"lineThickness":null,"updatedAt":0,"scale":0.5})", true,
         R"("1 none 0 0.5")"},
        {"i64 fraction", "take_numbers", R"({"rows":1,"updatedAt":1.5})", false,
         R"("invalid args `updatedAt` for command `take_numbers`: invalid type: floating point `1.5`, expected i64")"},
        {"i64 beyond range", "take_numbers", R"({"rows":1,"updatedAt":9223372036854775808})", false,
         R"("invalid args `updatedAt` for command `take_numbers`: invalid value: integer `9223372036854775808`, expected i64")"},
        {"i64 numeric text", "take_numbers", R"({"rows":1,"updatedAt":"12"})", false,
         R"("invalid args `updatedAt` for command `take_numbers`: invalid type: string \"12\", expected i64")"},
        {"bytes", "take_bytes_and_flag", R"({"bytes":[0,255],"on":true})", true, R"("2 true")"},
        {"empty bytes", "take_bytes_and_flag", R"({"bytes":[],"on":false})", true, R"("0 false")"},
        {"byte 256", "take_bytes_and_flag", R"({"bytes":[255,256]})", false,
         R"("invalid args `bytes` for command `take_bytes_and_flag`: invalid value: integer `256`, expected u8")"},
        {"flag as 1", "take_bytes_and_flag", R"({"bytes":[],"on":1})", false,
         R"("invalid args `on` for command `take_bytes_and_flag`: invalid type: integer `1`, expected a boolean")"},
        {"flag as text", "take_bytes_and_flag", R"({"bytes":[],"on":"true"})", false,
         R"("invalid args `on` for command `take_bytes_and_flag`: invalid type: string \"true\", expected a boolean")"},
        {"port null", "take_port", R"({"port":null})", true, "0"},
        {"port too large", "take_port", R"({"port":65536})", false,
         R"("invalid args `port` for command `take_port`: invalid value: integer `65536`, expected u16")"},
        {"json value", "take_json", R"({"payload":[1,{"a":2}]})", true, R"("[1,{\"a\":2}]")"},
        {"json null", "take_json", R"({"payload":null})", true, R"("none")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are parsed from text rather than built in C++, so each number reaches the
        // reader in the form the case spells: 2.5 as a float, -1 as a negative integer.
        auto reply = app.invoke(c.cmd, fw::Json::parse(c.args));
        EXPECT_EQ(reply.ok, c.ok) << reply.json;
        if (!c.reply.empty()) {
            EXPECT_EQ(reply.json, c.reply);
        }
    }
}

// Sends a port of the wrong type while the state is missing too, so two errors are possible; the
// one reported shows which argument was read first.
TEST(CommandArgs, StateIsTakenBeforeTheArgumentAfterIt) {
    auto app = test_rows::make_app(probe_commands());
    auto reply = app.invoke("take_port", fw::Json{{"port", "x"}});
    EXPECT_FALSE(reply.ok);
    // Only the start of the message is compared; whatever follows it may change without failing
    // the test.
    EXPECT_TRUE(reply.json.starts_with(R"("state not managed for field `state` on command `take_port`.)"))
        << reply.json;
    // The same app then succeeds, so state may be added after a failed call and is looked up anew
    // on each invocation.
    ASSERT_TRUE(app.handle().manage(std::make_shared<Probe>()));
    EXPECT_EQ(app.invoke("take_port", fw::Json{{"port", 8443}}).json, "8443");
}

// A payload of raw bytes has no keys to look up. An optional argument does not treat that as
// absent: take_json would answer "none" to a null payload, but here it rejects like the required
// text of take_text.
TEST(CommandArgs, BytesPayloadFailsEvenForOptionalArguments) {
    auto app = test_rows::make_app(probe_commands());
    for (const char* cmd : {"take_text", "take_json"}) {
        SCOPED_TRACE(cmd);
        fw::Payload payload;
        payload.value = std::vector<std::uint8_t>{1, 2, 3};
        auto pending = app.invoke_async(cmd, std::move(payload));
        auto reply = test_support::HeadlessApp::reply_within(pending, cmd);
        EXPECT_FALSE(reply.ok);
        // The key expected in the error is that of the command's first argument, where reading
        // stops.
        std::string key = std::string(cmd) == "take_text" ? "first" : "payload";
        EXPECT_EQ(
            reply.json,
            fmt::format(
                R"("invalid args `{}` for command `{}`: command {} expected a value for key {} but the IPC call used a bytes payload")",
                key, cmd, cmd, key));
    }
}
