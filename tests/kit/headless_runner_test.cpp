// The headless-program runner: fresh folders, invoke lines in, protocol lines out.
#include "support/headless_runner.h"

#include <gtest/gtest.h>

namespace {

using test_support::HeadlessRunner;
using test_support::invoke;

// Drives the real program through HeadlessRunner and checks its answers on standard output and its
// log on standard error. run takes ready-made invokes, while run_text passes raw text for input
// that is no invoke at all. Replies are matched to input lines by position, so each test asserts
// their number before indexing them. A refused line shows as a reply with ok false and an error,
// while the exit code stays 0.
TEST(HeadlessRunner, RunsTheProgramInItsOwnFolders) {
    HeadlessRunner runner;
    auto result = runner.run({invoke("no_such_command", {{"x", 1}})});

    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_FALSE(result.timed_out);
    ASSERT_EQ(result.replies().size(), 1u) << result.stderr_text;
    auto reply = result.replies()[0];
    EXPECT_EQ(reply["cmd"], "no_such_command");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].is_string());
    EXPECT_NE(result.stderr_text.find("Tarnis Vastrel starting..."), std::string::npos) << result.stderr_text;
    // ESC followed by [ starts a terminal colour code, so finding none means the log is plain
    // text.
    EXPECT_EQ(result.stderr_text.find("\x1b["), std::string::npos) << "NO_COLOR was not honoured";
    // The single-instance lock lives in the runner's runtime folder, not the real one.
    EXPECT_FALSE(std::filesystem::is_empty(runner.runtime_dir()));
}

TEST(HeadlessRunner, ReportsInputThatIsNotAnInvoke) {
    HeadlessRunner runner;
    auto result = runner.run_text("not json\n");
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0]["ok"], false);
    // No command could be read from the line, so the reply has no name to give back.
    EXPECT_TRUE(result.lines[0]["cmd"].is_null());
}

TEST(HeadlessRunner, HostileLinesGetTheReadersReasonAndTheProgramGoesOn) {
    struct Case {
        const char* name;
        std::string line;
        nlohmann::json cmd;  // as the reply names it
        std::string reason;  // part of the error
    };
    // cmd is null unless the line parses and its cmd is a string. The deep arguments therefore get
    // null although get_brand_id stands before them, while a bad window or origin is found after
    // the command is known and the reply names it.
    const Case cases[] = {
        {"deep nesting", std::string(100'000, '[') + std::string(100'000, ']'), nullptr, "recursion limit exceeded"},
        {"deep arguments",
         R"({"cmd":"get_brand_id","args":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", nullptr,
         "recursion limit exceeded"},
        {"invalid UTF-8", "{\"cmd\":\"get_\xff\"}", nullptr, "invalid"},
        {"cmd not a text", R"({"cmd":5})", nullptr, "invalid type: integer `5`, expected a string"},
        {"window not a text", R"({"cmd":"get_brand_id","window":5})", "get_brand_id",
         "invalid type: integer `5`, expected a string"},
        {"origin not a text", R"({"cmd":"get_brand_id","origin":["x"]})", "get_brand_id",
         "invalid type: sequence, expected a string"},
        {"no cmd", R"({"args":{}})", nullptr, "missing field `cmd`"},
        {"not an object", R"("get_brand_id")", nullptr, "expected an object"},
        {"not JSON", "get_brand_id", nullptr, "expected value at line 1 column 1"},
    };
    // All cases go to one process in a single input, which shows that a refused line does not stop
    // the ones after it.
    std::string input;
    for (const auto& c : cases)
        input += c.line + "\n";
    // A huge text is only a text; then an ordinary invoke still gets its answer.
    input += R"({"cmd":"get_brand_id","window":")" + std::string(8 << 20, 'w') + "\"}\n";
    input += R"({"cmd":"get_brand_id"})"
             "\n";
    HeadlessRunner runner;
    auto result = runner.run_text(input);
    // The log is cut to 2000 characters to keep a failure message readable with input this large.
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text.substr(0, 2000);
    auto replies = result.replies();
    // One reply for each case plus the two lines added after them: nine cases make eleven.
    ASSERT_EQ(replies.size(), std::size(cases) + 2) << result.stderr_text.substr(0, 2000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(replies[i]["cmd"], cases[i].cmd);
        EXPECT_EQ(replies[i]["ok"], false);
        auto error = replies[i]["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with("invalid input line: ")) << error;
        // The reason is searched for anywhere in the error, since the text around it may vary,
        // while the prefix checked above is common to all the cases.
        EXPECT_NE(error.find(cases[i].reason), std::string::npos) << error;
    }
    // With nine cases this is reply 9, for the line whose window name is 8 MiB long: it is
    // refused, but still answered in its turn, and the plain invoke after it succeeds.
    EXPECT_EQ(replies[std::size(cases)]["ok"], false);
    EXPECT_EQ(replies.back()["ok"], true) << replies.back().dump();
}

}  // namespace
