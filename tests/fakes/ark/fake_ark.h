// A fake of the Volcano Engine Ark video-task API on the test kit's loopback server, serving the vendor's
// routes directly under its base address:
//  - POST "/contents/generations/tasks": needs "Authorization: Bearer <key>" (any non-empty key, or the
//    one the options require; else 401), records the body and answers {"id": "task-N"};
//  - GET "/contents/generations/tasks/{id}": the task's next step of the status script (the last step
//    repeats), by default queued, running, then succeeded with a video address of the fake's own; an
//    unknown id is a 404.
// Tests script replies of their own per route through server(): a reply queued there comes first.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace fakes {

struct FakeArkOptions {
    // The only key accepted; any non-empty key when unset.
    std::optional<std::string> api_key;
};

class FakeArk {
  public:
    explicit FakeArk(FakeArkOptions options = {});
    FakeArk(const FakeArk&) = delete;
    FakeArk& operator=(const FakeArk&) = delete;

    std::string base_url() const { return server_.base_url(); }
    test_support::LoopbackServer& server() { return server_; }

    // The members each poll of a new task answers with, in order, merged over {"id", "model"}; the last
    // one repeats. Example: {{{"status", "running"}}, {{"status", "failed"}}}.
    void script_polls(std::vector<nlohmann::json> steps);
    // The address the default script's finished task carries.
    std::string video_url(std::string_view task_id) const;

    // Bodies of the accepted create-task requests, in order.
    std::vector<nlohmann::json> submitted_bodies() const;
    // Task ids of the answered polls (percent-decoded from the path), in order.
    std::vector<std::string> polled_ids() const;

  private:
    struct Task {
        std::string model;
        std::size_t polls = 0;
    };

    test_support::Reply create(const test_support::RecordedRequest& request);
    test_support::Reply poll(const test_support::RecordedRequest& request);
    std::optional<test_support::Reply> refuse_key(const test_support::RecordedRequest& request) const;

    FakeArkOptions options_;
    mutable std::mutex mutex_;
    std::optional<std::vector<nlohmann::json>> steps_;
    std::map<std::string, Task> tasks_;
    std::vector<nlohmann::json> bodies_;
    std::vector<std::string> polled_;
    test_support::LoopbackServer server_;
};

}  // namespace fakes
