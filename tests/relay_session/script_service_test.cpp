// The fake relay's script-writing service, as the page calls it: a session as bearer, tasks created,
// followed and read; and the fake image host's uploads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/image-host/image_host.h"
#include "relay_fixture.h"
#include "support/curl_fetch.h"

using Json = nlohmann::json;
using test_support::fetch;
using test_support::FetchOptions;

namespace {

class ScriptServiceTest : public relay_test::RelayTest {
  protected:
    // An empty bearer sends no Authorization header at all, which differs from sending an unknown
    // one, and an empty body sends neither a body nor a content type.
    test_support::Fetched call(const std::string& method, const std::string& path, const std::string& bearer,
                               const std::string& body = "") {
        FetchOptions options;
        options.method = method;
        if (!bearer.empty())
            options.headers.push_back("Authorization: Bearer " + bearer);
        if (!body.empty()) {
            options.headers.push_back("Content-Type: application/json");
            options.body = body;
            options.send_body = true;
        }
        return fetch(fake.base_url() + "/api/relay/script" + path, options);
    }
};

TEST_F(ScriptServiceTest, CreatesFollowsAndReadsATaskForAKnownSession) {
    auto session = login();
    auto created = call("POST", "/api/tasks", session.session_id, R"({"stage":"outline","name":"雪夜"})");
    ASSERT_EQ(created.status, 200) << created.body;
    std::string id = Json::parse(created.body)["id"];

    // Asking for the result too early is a conflict and does not move the task on: the first
    // status read after it still says "queued".
    EXPECT_EQ(call("GET", "/api/tasks/" + id + "/result", session.session_id).status, 409);
    // Reading the status is what advances the task, queued on the first read and done on the
    // second, so the order and number of these calls matter.
    EXPECT_EQ(Json::parse(call("GET", "/api/tasks/" + id, session.session_id).body)["status"], "queued");
    EXPECT_EQ(Json::parse(call("GET", "/api/tasks/" + id, session.session_id).body)["status"], "done");
    auto result = call("GET", "/api/tasks/" + id + "/result", session.session_id);
    ASSERT_EQ(result.status, 200);
    // The draft is built from the stage and the name given at creation, here "outline" and "雪夜".
    EXPECT_EQ(Json::parse(result.body)["content"], "# outline · 雪夜\n\n草稿\n");
    ASSERT_EQ(fake.script_service().tasks().size(), 1u);
    EXPECT_EQ(fake.script_service().tasks()[0]["name"], "雪夜");

    EXPECT_EQ(call("GET", "/api/tasks/st-99", session.session_id).status, 404);
    // The body is valid JSON but not an object, so it is refused as a bad request.
    EXPECT_EQ(call("POST", "/api/tasks", session.session_id, "[1]").status, 400);
}

TEST_F(ScriptServiceTest, DraftsAStoryboardWithAShotForEachLineOfTheChapter) {
    auto session = login();
    // The chapter has four lines, of which one is empty and one holds only spaces. Both are
    // skipped without using up a number, so the table has shots 1 and 2.
    const Json task = {{"stage", "storyboard"},
                       {"name", "雪夜"},
                       {"episode", 1},
                       {"context", {{"chapter", "林在等船。\n\n  \n船来了。"}}}};
    std::string id = Json::parse(call("POST", "/api/tasks", session.session_id, task.dump()).body)["id"];
    // Two status reads bring the task to done; without them the result would answer 409.
    for (int read = 0; read < 2; ++read)
        call("GET", "/api/tasks/" + id, session.session_id);
    auto result = call("GET", "/api/tasks/" + id + "/result", session.session_id);
    ASSERT_EQ(result.status, 200) << result.body;
    EXPECT_EQ(Json::parse(result.body)["content"],
              "# 分镜 · 雪夜\n\n| 镜头 | 画面 | 机位 |\n| --- | --- | --- |\n| 1 | 林在等船。 | 固定 |\n| 2 | 船来了。 "
              "| 固定 |\n");
}

TEST_F(ScriptServiceTest, RefusesRequestsWithoutAKnownSession) {
    // The service does know a session at this point, so the refusals below come from the bearer
    // sent and not from an empty store.
    login();
    for (const std::string& bearer : {std::string(), std::string("sess-unknown")})
        EXPECT_EQ(call("POST", "/api/tasks", bearer, R"({"stage":"outline"})").status, 401) << bearer;
    // A refused request must not leave a task behind.
    EXPECT_TRUE(fake.script_service().tasks().empty());
}

TEST(FakeImageHost, StoresAMultipartFileAndServesItAtTheAnsweredAddress) {
    fakes::FakeImageHost host;
    FetchOptions upload;
    upload.method = "POST";
    upload.headers = {"Content-Type: multipart/form-data; boundary=XyZ"};
    // The "other" field comes first, so the host has to pick the part by its name. The file's
    // content holds a line break of its own, which must be kept, while the one before the closing
    // boundary belongs to the framing.
    upload.body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nno\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
        "Content-Type: image/png\r\n\r\nPNG\r\n\x01\x02\r\n--XyZ--\r\n";
    upload.send_body = true;
    auto answered = fetch(host.upload_url(), upload);
    ASSERT_EQ(answered.status, 200) << answered.body;
    // The page calls the host from another origin, and a browser lets it read the answer only with
    // this header.
    EXPECT_NE(answered.head.find("Access-Control-Allow-Origin: *"), std::string::npos);
    std::string url = Json::parse(answered.body)["url"];
    EXPECT_EQ(url, host.base_url() + "/images/1");
    EXPECT_EQ(fetch(url).body, "PNG\r\n\x01\x02");
    EXPECT_EQ(host.uploads(), std::vector<std::string>{"PNG\r\n\x01\x02"});

    // The same form without a "file" part is refused and stores nothing, so there is no second
    // image to fetch.
    upload.body = "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nno\r\n--XyZ--\r\n";
    EXPECT_EQ(fetch(host.upload_url(), upload).status, 400);
    EXPECT_EQ(fetch(host.base_url() + "/images/2").status, 404);
}

}  // namespace
