// Finding the tool's envelope in its standard output, and what a candidate must be to count.
#include <gtest/gtest.h>

#include <string>

#include "jimeng/envelope.h"

namespace {

using jimeng::parse_cli_envelope;

// What was found, in short: "none", or the envelope's ok flag and data (or its first extra key).
std::string found(std::string_view output) {
    auto envelope = parse_cli_envelope(output);
    if (!envelope)
        return "none";
    std::string out = envelope->ok ? "ok" : "not ok";
    // A `data` of null counts as absent, so such an envelope shows as a bare "ok".
    if (envelope->data)
        out += " " + envelope->data->dump();
    if (!envelope->extra.empty())
        out += " extra " + envelope->extra.begin()->first;
    return out;
}

// An envelope is found in two ways: the whole output is one JSON object, or a single line is one
// on its own. That is why an object spread over several lines is lost once any other text precedes
// it, while a one-line envelope survives noise before and after.
TEST(EnvelopeSearch, Table) {
    struct Case {
        const char* name;
        // What the tool printed, as raw bytes; the byte-order mark cases show that a leading mark
        // is not skipped.
        std::string output;
        std::string expected;
    };
    // The first line that qualifies wins, and lines that do not are passed over. `ok` may be
    // absent and then counts as false, so even {"progress":1} qualifies and hides the real
    // envelope after it. A known field of the wrong type or given twice disqualifies the
    // candidate, while an unknown key goes to extra. `serviceCode` must be written as an integer:
    // 1e3 is refused although it equals 1000, and 9223372036854775808 is one more than a signed
    // 64-bit value can hold.
    const Case cases[] = {
        {"empty", "", "none"},
        {"white space only", " \n\t\u3000\n", "none"},
        {"one line", R"({"ok":true,"data":1})", "ok 1"},
        {"whole output over several lines", "{\n  \"ok\": true,\n  \"data\": 2\n}\n", "ok 2"},
        {"several lines after noise", "starting\n{\n  \"ok\": true,\n  \"data\": 2\n}", "none"},
        {"noise around a line", "progress 10%\n{\"ok\":true,\"data\":3}\ndone\n", "ok 3"},
        {"crlf lines", "hello\r\n  \t{\"ok\":true,\"data\":4}\r\nbye\r\n", "ok 4"},
        {"carriage return alone does not split", "x\r{\"ok\":true}", "none"},
        {"byte-order mark line", "\xEF\xBB\xBF{\"ok\":true,\"data\":5}\nnoise", "none"},
        {"byte-order mark whole", "\xEF\xBB\xBF{\"ok\":true,\"data\":5}", "none"},
        {"trailing word", "{\"ok\":true,\"data\":6} done", "none"},
        {"trailing word then a good line", "{\"ok\":true} done\n{\"ok\":true,\"data\":7}", "ok 7"},
        {"keyless object first wins", "{\"progress\":1}\n{\"ok\":true,\"data\":8}", "not ok extra progress"},
        {"two lines accepted: the first", "{\"ok\":true,\"data\":1}\n{\"ok\":true,\"data\":2}", "ok 1"},
        {"array line skipped", "[1]\n{\"ok\":true,\"data\":9}", "ok 9"},
        {"two ok", R"({"ok":true,"ok":true})", "none"},
        {"escaped ok sets ok", R"({"\u006fk":true})", "ok"},
        {"ok in other case goes to extra", R"({"OK":true})", "not ok extra OK"},
        {"ok absent", R"({"data":{}})", "not ok {}"},
        {"ok null", R"({"ok":null})", "none"},
        {"ok string", R"({"ok":"true"})", "none"},
        {"ok number", R"({"ok":1})", "none"},
        {"schemaVersion string", R"({"ok":true,"schemaVersion":"1"})", "ok"},
        {"schemaVersion number", R"({"ok":true,"schemaVersion":1})", "none"},
        {"error string", R"({"ok":false,"error":"bad"})", "none"},
        {"error null", R"({"ok":false,"error":null})", "not ok"},
        {"data null", R"({"ok":true,"data":null})", "ok"},
        {"serviceCode -3", R"({"error":{"serviceCode":-3}})", "not ok"},
        {"serviceCode 12.5", R"({"error":{"serviceCode":12.5}})", "none"},
        {"serviceCode 1e3", R"({"error":{"serviceCode":1e3}})", "none"},
        {"serviceCode past i64", R"({"error":{"serviceCode":9223372036854775808}})", "none"},
        {"retryable string", R"({"error":{"retryable":"yes"}})", "none"},
        {"error field twice", R"({"error":{"code":"a","code":"b"}})", "none"},
        {"not json", "{ok:true}", "none"},
        {"trailing comma", R"({"ok":true,})", "none"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure, since the outputs alone are hard to tell apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(c.output), c.expected);
    }
}

TEST(EnvelopeSearch, ReadsEveryField) {
    // The three literals join into one line of JSON. Keys are repeated only where that is allowed,
    // inside `data` and among unknown keys; a repeated known key would reject the whole envelope.
    auto envelope = parse_cli_envelope(
        R"({"schemaVersion":"2","ok":false,"data":{"b":1,"a":2,"a":3},"creditConfirmation":{"n":1},)"
        R"("partialData":[1],"zeta":null,"zeta":4,"error":{"code":"c","class":"k","message":"m","retryable":true,)"
        R"("requiredAction":"login","serviceCode":-3,"projectId":"p","operationRef":"o","x":1,"x":2,"y":null}})");
    // Stops here if nothing was found, because the checks below read through the result.
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->schema_version, "2");
    EXPECT_FALSE(envelope->ok);
    // The later "a" replaces the earlier one, and the keys come out sorted, not in the order they
    // were sent.
    EXPECT_EQ(envelope->data->dump(), R"({"a":3,"b":1})");
    EXPECT_EQ(envelope->credit_confirmation->dump(), R"({"n":1})");
    EXPECT_EQ(envelope->partial_data->dump(), "[1]");
    // Only "zeta" is unknown at the top level; fields that have their own member must not appear
    // here as well.
    ASSERT_EQ(envelope->extra.size(), 1u);
    // The first "zeta" was null and the later 4 replaces it.
    EXPECT_EQ(envelope->extra.at("zeta"), 4);
    ASSERT_TRUE(envelope->error);
    const auto& error = *envelope->error;
    EXPECT_EQ(error.code, "c");
    EXPECT_EQ(error.error_class, "k");
    EXPECT_EQ(error.message, "m");
    EXPECT_EQ(error.retryable, true);
    EXPECT_EQ(error.required_action, "login");
    EXPECT_EQ(error.service_code, -3);
    EXPECT_EQ(error.project_id, "p");
    EXPECT_EQ(error.operation_ref, "o");
    // The error keeps its own unknown keys, apart from those of the envelope: the two "x" entries
    // become one.
    ASSERT_EQ(error.extra.size(), 2u);
    EXPECT_EQ(error.extra.at("x"), 2);
    // An unknown key that is null is kept as null, whereas a known field such as `data` is treated
    // as absent.
    EXPECT_TRUE(error.extra.at("y").is_null());
}

}  // namespace
