// Image generation through the relay and image jobs through the real command road: the payload sent,
// the login and argument texts, a submission recorded and read back, a record that cannot be written,
// and how stored rows in progress are settled or refreshed (volc rows polled on the fake Ark).
#include <gtest/gtest.h>

#include "commands/ai/generation_jobs.h"
#include "core/uuid.h"
#include "fakes/ark/fake_ark.h"
#include "relay/session.h"
#include "relay_app_fixture.h"

using Json = nlohmann::json;
using test_support::Reply;
using namespace commands::ai;

namespace {

// The image commands' full reply when nobody is logged in, compared whole below. The "error: " at
// its start is how call shows a failed command.
const char* const kLogin = "error: 请先登录账号以使用图片生成。Image generation requires login.";

// A request that passes argument checking as it stands. It leaves out reference_images and
// extra_params, so the payload test can see what is sent for fields that are not given, and the
// argument test erases or overwrites single fields to make its bad requests.
Json image_request(std::string model = "m") {
    return {{"prompt", "p"}, {"model", std::move(model)}, {"size", "1024x1024"}, {"aspect_ratio", "1:1"}};
}

// The relay fixture started with the volc provider pointed at a fake Ark.
class ImageJobsTest : public relay_test::RelayAppTest {
  protected:
    // The base fixture has already built an app without the Ark address, so a second one replaces
    // it. The reset comes first because make_unique would otherwise construct the new app while
    // the old one is still alive. The ark member is initialised before this body runs, which is
    // why its address can be read here.
    ImageJobsTest() {
        app.reset();
        auto options = test_support::HeadlessApp::default_options();
        options.relay_url = fake.base_url();
        options.ai_providers.ark_base_url = ark.base_url();
        app = std::make_unique<test_support::HeadlessApp>(options);
    }

    // Points at the app's own data folder, so the direct reads and seeds below work on the same
    // projects.db as the commands under test.
    StoreFolders folders() const { return {app->handle().paths().app_data, {}}; }
    std::string image_url() const { return fake.base_url() + "/media/image-1.png"; }

    // The row and its updated_at, read directly.
    std::pair<std::optional<GenerationJobRecord>, std::int64_t> stored(const std::string& job_id) const {
        // The outer value() takes off the error layer and leaves an optional record. The time is
        // fetched by a second query because GenerationJobRecord does not carry updated_at.
        auto job = load_generation_job(folders(), job_id).value();
        auto db = sqlite::Connection::open(folders().app_data / "projects.db").value();
        auto query = db.prepare("SELECT updated_at FROM ai_generation_jobs WHERE job_id = ?1").value();
        EXPECT_TRUE(query.bind(1, std::string_view(job_id)));
        // Stays -1 when no row matches, which fails both the "equals 5" and the "greater than 5"
        // checks of the callers.
        std::int64_t updated = -1;
        if (query.step().value_or(false))
            updated = query.column_i64(0).value();
        return {std::move(job), updated};
    }
    // Seeds a row whose updated_at is 5, so that any write shows.
    void seed(const GenerationJobRecord& job) {
        // The insert is followed by an update that overwrites updated_at, so the 5 holds whatever
        // time the insert wrote. A failing ASSERT returns from this helper alone; the calling test
        // goes on.
        ASSERT_TRUE(insert_generation_job(folders(), job));
        auto db = open_generation_jobs_db(folders()).value();
        auto query = db.prepare("UPDATE ai_generation_jobs SET updated_at = 5 WHERE job_id = ?1").value();
        ASSERT_TRUE(query.bind(1, std::string_view(job.job_id)));
        ASSERT_TRUE(query.run());
    }

    // Answers the volc task polls. It is separate from the fake relay, so requests to the two can
    // be counted apart.
    fakes::FakeArk ark;
};

TEST_F(ImageJobsTest, ImagePayloadSplitsTheModelAtItsLastSlashAndSendsNullKeys) {
    login();
    // The split itself is shared with text generation, whose test walks its edge cases.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"beta-1", "tarnis", "beta-1"},
        {"alpha/beta/1", "alpha/beta", "1"},
    };
    // A model without a slash goes out under the provider "tarnis". "alpha/beta/1" is cut at its
    // last slash, giving provider "alpha/beta" and model "1".
    for (const auto& [model, provider, sent_model] : cases) {
        SCOPED_TRACE(model);
        Json request = image_request(model);
        // Field names are matched by exact case: "Prompt" neither replaces "prompt" nor causes an
        // error, and the whole-object comparison below shows that it is not passed on.
        request["Prompt"] = "not a key of the request";
        // The command's result is a JSON string, so the expected text is the dumped form with its
        // quotes.
        EXPECT_EQ(call("generate_image", {{"request", request}}), Json(image_url()).dump());
        // Comparing the whole object proves that the two optional fields are sent as explicit
        // nulls rather than left out, and that nothing extra travels with them.
        EXPECT_EQ(sent(fakes::kGenerateImagePath), (Json{{"action", "generate_image"},
                                                         {"aspect_ratio", "1:1"},
                                                         {"extra_params", nullptr},
                                                         {"model", sent_model},
                                                         {"prompt", "p"},
                                                         {"provider", provider},
                                                         {"reference_images", nullptr},
                                                         {"size", "1024x1024"}}));
    }
    // The array form, with both optional fields given.
    Json positional = {"", "m", "s", "a", {"r1"}, {{"seed", 1}}};
    // The elements are taken by position: the first is the prompt, the fifth reference_images and
    // the sixth extra_params. The empty prompt is accepted and sent as it is.
    ASSERT_EQ(call("generate_image", {{"request", positional}}), Json(image_url()).dump());
    EXPECT_EQ(sent(fakes::kGenerateImagePath)["reference_images"], Json::array({"r1"}));
    EXPECT_EQ(sent(fakes::kGenerateImagePath)["extra_params"], (Json{{"seed", 1}}));
    EXPECT_EQ(sent(fakes::kGenerateImagePath)["prompt"], "");

    // The relay's failure texts come back unchanged.
    fake.server().enqueue("POST", std::string(fakes::kGenerateImagePath), Reply::json(200, Json{{"image", "x"}}));
    // Status 200 is not enough: a body without the image address is an error, and the message
    // quotes that body in compact form. The queued reply stands in for the fake's normal answer to
    // this one request.
    EXPECT_EQ(call("generate_image", {{"request", image_request()}}),
              R"(error: missing image url in response: {"image":"x"})");
}

// No login happens before the table runs, so a command that looked at the login first would answer
// every bad request with kLogin and fail the comparison.
TEST_F(ImageJobsTest, ArgumentsFirstThenLoginThenContext) {
    struct Case {
        const char* name;
        Json request;
        std::string reader_message;
    };
    Json no_size = image_request();
    // Two fields are removed but the message names just `size`, which shows that the first missing
    // field ends the check.
    no_size.erase("size");
    no_size.erase("aspect_ratio");
    Json null_model = image_request();
    // A null is not treated as a missing field: it gets the type message instead of "missing
    // field".
    null_model["model"] = nullptr;
    Json bad_images = image_request();
    bad_images["reference_images"] = "r";
    Json bad_extra = image_request();
    bad_extra["extra_params"] = Json::array();
    // In the object form the last two fields may be left out, but the array form needs all six
    // places: four elements fail with "invalid length 4" even though the four given are the
    // required ones.
    const Case cases[] = {
        {"first missing field", no_size, "missing field `size`"},
        {"null text", null_model, "invalid type: null, expected a string"},
        {"images not a list", bad_images, R"(invalid type: string "r", expected a sequence)"},
        {"extra not a map", bad_extra, "invalid type: sequence, expected a map"},
        {"short array", Json::array({"p", "m", "s", "a"}),
         "invalid length 4, expected struct GenerateRequestDto with 6 elements"},
        {"not a record", 5, "invalid type: integer `5`, expected struct GenerateRequestDto"},
    };
    // Both commands share the same argument reader texts and differ in the command name alone. The
    // valid request after the table passes the arguments and so reaches the login check.
    for (const char* command : {"generate_image", "submit_generate_image_job"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            EXPECT_EQ(call(command, {{"request", c.request}}),
                      fmt::format("error: invalid args `request` for command `{}`: {}", command, c.reader_message));
        }
        EXPECT_EQ(call(command, {{"request", image_request()}}), kLogin);
    }
    EXPECT_TRUE(fake.calls_to(fakes::kGenerateImagePath).empty());

    login();
    // Clearing the transport key after the login lets the commands pass the login check and fail
    // at the next step, where the relay context is built.
    relay::set_transport_key(std::nullopt);
    EXPECT_EQ(call("generate_image", {{"request", image_request()}}), "error: relay server not available");
    EXPECT_EQ(call("submit_generate_image_job", {{"request", image_request()}}), "error: relay server not available");
    EXPECT_TRUE(fake.calls_to(fakes::kGenerateImagePath).empty());
    // A refused submission ends before the job database is created, so it leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(folders().app_data / "projects.db"));
}

TEST_F(ImageJobsTest, SubmittedJobReadsBackWithoutAWrite) {
    login();
    auto submitted = Json::parse(call("submit_generate_image_job", {{"request", image_request("volc/x")}}));
    ASSERT_TRUE(submitted["job_id"].is_string()) << submitted;
    const std::string job_id = submitted["job_id"];
    // Both sides are parsed and dumped again, which sorts their keys. This compares names and
    // values but not the order in which the command wrote them; the reply of
    // get_generate_image_job below is compared as raw text.
    EXPECT_EQ(submitted.dump(), Json::parse(R"({"job_id":)" + Json(job_id).dump() + R"(,"image_source":)" +
                                            Json(image_url()).dump() + R"(,"record_error":null})")
                                    .dump());
    // The provider from the model name goes to the relay, while the stored row below says "relay".
    // That keeps a later lookup from treating the job as a volc task.
    EXPECT_EQ(sent(fakes::kGenerateImagePath)["provider"], "volc");
    EXPECT_EQ(parse_uuid(job_id), job_id);  // hyphenated lower case
    // Eight digits, a hyphen, four digits and another hyphen fill positions 0 to 13, so position
    // 14 holds the UUID's version digit; 4 means a random UUID.
    EXPECT_EQ(job_id[14], '4');

    auto [job, updated] = stored(job_id);
    // The image is already there when the relay answers, so the row is written once in its final
    // state, with a result but no external task id, metadata or error.
    EXPECT_EQ(job, (GenerationJobRecord{job_id, "relay", "succeeded", true, {}, {}, image_url(), {}}));
    const std::string expected = R"({"job_id":)" + Json(job_id).dump() + R"(,"status":"succeeded","result":)" +
                                 Json(image_url()).dump() + R"(,"error":null})";
    EXPECT_EQ(call("get_generate_image_job", {{"jobId", job_id}}), expected);
    EXPECT_EQ(stored(job_id).second, updated);

    // An unknown id is a normal reply with the status "not_found", not a failed command. Leaving
    // jobId out altogether is an argument error.
    EXPECT_EQ(call("get_generate_image_job", {{"jobId", "no such job"}}),
              R"({"job_id":"no such job","status":"not_found","result":null,"error":"job not found"})");
    EXPECT_EQ(call("get_generate_image_job"),
              "error: invalid args `jobId` for command `get_generate_image_job`: "
              "command get_generate_image_job missing required key jobId");
}

TEST_F(ImageJobsTest, UnwritableDatabaseStillReturnsTheImage) {
    login();
    // A folder where the database file must go.
    std::filesystem::create_directories(folders().app_data / "projects.db");
    // The image exists by the time the record is written, so a database failure must not lose it:
    // the command succeeds with a null job_id and puts the failure in record_error.
    auto submitted = Json::parse(call("submit_generate_image_job", {{"request", image_request()}}));
    EXPECT_EQ(submitted["job_id"], nullptr);
    EXPECT_EQ(submitted["image_source"], image_url());
    EXPECT_TRUE(submitted["record_error"].get<std::string>().starts_with("Failed to open SQLite DB: ")) << submitted;
    // Reading has no image to hand back, so the same failure is a command error here. The 33
    // characters are the length of the expected prefix; the detail after it comes from SQLite.
    EXPECT_EQ(call("get_generate_image_job", {{"jobId", "j"}}).substr(0, 33), "error: Failed to open SQLite DB: ");
}

TEST_F(ImageJobsTest, StoredRowsInProgressAreSettledOrRefreshed) {
    // The polls below are expected to carry this key as their bearer token, so it must be stored
    // before the first row is asked for.
    ASSERT_EQ(call("set_api_key", {{"provider", "volc"}, {"apiKey", "ark-key"}}), "null");
    // The old result and old error are there to show, for each outcome, which of the two is kept,
    // replaced or cleared in the reply and in the row.
    auto volc = [](std::string id, std::optional<std::string> meta = std::nullopt) {
        return GenerationJobRecord{id, "volc", "running", true, "task-" + id, std::move(meta), "old", "old error"};
    };
    // The id matches the external id that the volc helper gives the row, and the members of the
    // case are merged over this base.
    auto task_reply = [](std::string id, Json members) {
        Json reply = {{"id", "task-" + id}, {"model", "m"}};
        reply.update(members);
        return Reply::json(200, reply);
    };
    struct Case {
        const char* name;
        GenerationJobRecord row;
        // Left unset where the command must answer without asking Ark; the total request count
        // after the loop would reveal a stray poll.
        std::optional<Reply> poll;                 // the fake Ark's answer to the row's task
        std::string reply;                         // the command's reply; an error when it starts with "error: "
        std::optional<GenerationJobRecord> after;  // the row afterwards; unchanged (updated_at too) when unset
        bool touched = false;                      // only updated_at moved
    };
    // The provider is looked up before the external id: "rr" has neither and gets "Provider not
    // found". "cs" and "ne" reply with their stored result while the row loses it. A pending poll
    // keeps the old texts and moves updated_at. A poll that fails replies "running" with a null
    // result and leaves the row alone, so the job can be asked for again. Metadata stays as
    // stored, even when it is not JSON.
    const Case cases[] = {
        {"final succeeded",
         {"fs", "relay", "succeeded", true, {}, {}, "img", {}},
         {},
         R"({"job_id":"fs","status":"succeeded","result":"img","error":null})"},
        {"final failed",
         {"ff", "volc", "failed", true, "t", {}, {}, "e"},
         {},
         R"({"job_id":"ff","status":"failed","result":null,"error":"e"})"},
        {"case-differing status, not resumable",
         {"cs", "relay", "Succeeded", false, {}, {}, "img", {}},
         {},
         R"({"job_id":"cs","status":"failed","result":"img","error":"job interrupted by app restart"})",
         GenerationJobRecord{"cs", "relay", "failed", false, {}, {}, {}, "job interrupted by app restart"}},
        {"relay row that says it can resume",
         {"rr", "relay", "running", true, {}, {}, {}, {}},
         {},
         "error: Provider not found for job: relay"},
        {"unknown provider",
         {"up", "Volc", "running", true, "t", {}, {}, {}},
         {},
         "error: Provider not found for job: Volc"},
        {"no external id",
         {"ne", "volc", "queued", true, {}, {}, "r", {}},
         {},
         R"({"job_id":"ne","status":"failed","result":"r","error":"missing external task id"})",
         GenerationJobRecord{"ne", "volc", "failed", true, {}, {}, {}, "missing external task id"}},
        {"pending",
         volc("p"),
         task_reply("p", {{"status", "running"}}),
         R"({"job_id":"p","status":"running","result":"old","error":"old error"})",
         {},
         true},
        {"succeeded", volc("s"), task_reply("s", {{"status", "succeeded"}, {"content", {{"video_url", "v"}}}}),
         R"({"job_id":"s","status":"succeeded","result":"v","error":null})",
         GenerationJobRecord{"s", "volc", "succeeded", true, "task-s", {}, "v", {}}},
        {"failed", volc("f"),
         task_reply("f", {{"status", "failed"}, {"error", {{"code", "InvalidPrompt"}, {"message", "bad prompt"}}}}),
         R"({"job_id":"f","status":"failed","result":null,"error":"bad prompt"})",
         GenerationJobRecord{"f", "volc", "failed", true, "task-f", {}, {}, "bad prompt"}},
        {"cancelled", volc("c", R"({"a":1})"), task_reply("c", {{"status", "cancelled"}}),
         R"({"job_id":"c","status":"failed","result":null,"error":"Task cancelled"})",
         GenerationJobRecord{"c", "volc", "failed", true, "task-c", R"({"a":1})", {}, "Task cancelled"}},
        {"metadata that is not JSON", volc("m", "{not json"),
         task_reply("m", {{"status", "succeeded"}, {"content", {{"video_url", "v"}}}}),
         R"({"job_id":"m","status":"succeeded","result":"v","error":null})",
         GenerationJobRecord{"m", "volc", "succeeded", true, "task-m", "{not json", "v", {}}},
        {"server error", volc("e"), Reply::text(500, "down"),
         R"({"job_id":"e","status":"running","result":null,"error":"Provider error: Poll request failed: 500 - down"})"},
        {"provider that cannot poll",
         {"sf", "siliconflow", "running", true, "t", {}, {}, {}},
         {},
         R"({"job_id":"sf","status":"running","result":null,"error":"Provider error: Provider 'siliconflow' does not support resumable task polling"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed(c.row);
        const std::string task_path = "/contents/generations/tasks/task-" + c.row.job_id;
        if (c.poll)
            ark.server().enqueue("GET", task_path, *c.poll);
        EXPECT_EQ(call("get_generate_image_job", {{"jobId", c.row.job_id}}), c.reply);

        auto [row, updated] = stored(c.row.job_id);
        // Without an expected row the seeded one must come back field for field, which also covers
        // the cases whose command failed.
        EXPECT_EQ(row, c.after.value_or(c.row));
        // A write stamps the current time, far above the seeded 5, so even a write that changes no
        // other column is noticed.
        if (c.after || c.touched)
            EXPECT_GT(updated, 5);
        else
            EXPECT_EQ(updated, 5);
        if (c.poll) {
            auto polls = ark.server().requests_to("GET", task_path);
            // One command makes one poll: a 500 reply, for example, is not tried again.
            ASSERT_EQ(polls.size(), 1u);
            EXPECT_EQ(polls[0].header("Authorization"), "Bearer ark-key");
        }
    }
    // Six cases script a poll: p, s, f, c, m and e. The other seven must be settled from the row
    // alone.
    EXPECT_EQ(ark.server().request_count(), 6u);

    // A settled row is final from then on.
    EXPECT_EQ(call("get_generate_image_job", {{"jobId", "cs"}}),
              R"({"job_id":"cs","status":"failed","result":null,"error":"job interrupted by app restart"})");
    EXPECT_EQ(stored("cs").first->error, "job interrupted by app restart");
}

}  // namespace
