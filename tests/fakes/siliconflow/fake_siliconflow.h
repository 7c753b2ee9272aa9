// A fake of SiliconFlow's chat-completions API on the test kit's loopback server: POST
// "/v1/chat/completions" directly under its base address needs "Authorization: Bearer <key>" (any key,
// or the one the options require; else 401 with an error object) and answers the last user message:
//  - "stream": false: one reply whose first choice's content is the answer;
//  - "stream": true: an event stream, by default one data line per word of the answer and "data: [DONE]".
// A scripted stream replaces that one: its pieces are sent as they are (splits, CRLF, data after the
// marker), and it may break off mid-body.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace fakes {

struct FakeSiliconFlowOptions {
    // The only key accepted; any key (the empty one included) when unset.
    std::optional<std::string> api_key;
};

struct ScriptedStream {
    // Body bytes, each sent as its own chunk after `pause`.
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{10};
    // The connection closes after the pieces instead of ending the body.
    bool break_off = false;
};

// One data line of a stream whose first choice's delta carries `content` ("data: {...}\n").
std::string stream_data_line(std::string_view content);

class FakeSiliconFlow {
  public:
    explicit FakeSiliconFlow(FakeSiliconFlowOptions options = {});
    FakeSiliconFlow(const FakeSiliconFlow&) = delete;
    FakeSiliconFlow& operator=(const FakeSiliconFlow&) = delete;

    std::string base_url() const { return server_.base_url(); }
    test_support::LoopbackServer& server() { return server_; }

    // The next streamed replies follow this script (it stays until replaced or cleared).
    void script_stream(ScriptedStream stream);
    void clear_stream_script();

    // Bodies of the requests that passed the key check, in order.
    std::vector<nlohmann::json> request_bodies() const;

  private:
    void handle(const test_support::RecordedRequest& request, http::Exchange& exchange);

    FakeSiliconFlowOptions options_;
    mutable std::mutex mutex_;
    std::optional<ScriptedStream> stream_;
    std::vector<nlohmann::json> bodies_;
    test_support::LoopbackServer server_;
};

}  // namespace fakes
