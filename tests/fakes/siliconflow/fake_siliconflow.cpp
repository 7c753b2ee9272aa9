/*
 * Plays a chat service that echoes the last user message, either as one JSON reply or as an event
 * stream. The constructor routes POSTs to handle(), which checks the bearer key, records the body
 * and copies the current script under one lock, then replies with the lock released. A test can
 * therefore change the script or read the recorded bodies while a slow stream is still being sent.
 */
#include "fakes/siliconflow/fake_siliconflow.h"

#include <thread>

namespace fakes {

using nlohmann::json;
using test_support::RecordedRequest;

namespace {

void send_json(http::Exchange& exchange, int status, const json& body) {
    (void)exchange.reply(status, http::Headers{{"Content-Type", "application/json"}}, body.dump());
}

// The content of the last "user" message, or the empty text.
std::string last_user_message(const json& body) {
    // Each match overwrites the one before. A later user message whose content is not a string is
    // skipped, so the earlier text stands.
    std::string found;
    if (body.is_object() && body.contains("messages") && body["messages"].is_array()) {
        for (const auto& message : body["messages"]) {
            if (message.is_object() && message.value("role", "") == "user" && message.contains("content") &&
                message["content"].is_string())
                found = message["content"].get<std::string>();
        }
    }
    return found;
}

// The answer split after each blank, so every piece of the stream but the last ends in one.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // "a b" gives "a " and "b", and joining the pieces restores the text exactly. Two blanks in a
    // row make a piece of one blank; empty text makes no pieces.
    while (start < text.size()) {
        std::size_t blank = text.find(' ', start);
        std::size_t end = blank == std::string::npos ? text.size() : blank + 1;
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

}  // namespace

std::string stream_data_line(std::string_view content) {
    json chunk = {{"id", "chunk"},
                  {"object", "chat.completion.chunk"},
                  {"choices", json::array({{{"index", 0}, {"delta", {{"content", content}}}}})}};
    // dump() escapes line breaks inside the content, so the chunk stays on one data line. The
    // blank line that ends an event is left to the caller.
    return "data: " + chunk.dump() + "\n";
}

FakeSiliconFlow::FakeSiliconFlow(FakeSiliconFlowOptions options) : options_(std::move(options)) {
    server_.on_raw("POST", "/v1/chat/completions",
                   [this](const RecordedRequest& request, http::Exchange& exchange) { handle(request, exchange); });
}

void FakeSiliconFlow::script_stream(ScriptedStream stream) {
    std::lock_guard lock(mutex_);
    stream_ = std::move(stream);
}

void FakeSiliconFlow::clear_stream_script() {
    std::lock_guard lock(mutex_);
    stream_.reset();
}

std::vector<json> FakeSiliconFlow::request_bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

void FakeSiliconFlow::handle(const RecordedRequest& request, http::Exchange& exchange) {
    // An empty key arrives as "Bearer": the blank at the end of a header line is not part of its value.
    auto authorization = request.header("Authorization").value_or("");
    const bool bearer = authorization == "Bearer" || authorization.starts_with("Bearer ");
    // "Bearer " takes 7 characters, so "Bearer abc" yields "abc". The size test turns a bare
    // "Bearer" into an empty key, where substr(7) would throw.
    const std::string key = authorization.size() > 7 ? authorization.substr(7) : "";
    const bool key_ok = bearer && (!options_.api_key || key == *options_.api_key);
    if (!key_ok) {
        send_json(exchange, 401, json{{"error", {{"message", "Invalid token"}, {"type", "invalid_request_error"}}}});
        return;
    }
    json body = request.json();
    std::optional<ScriptedStream> script;
    {
        std::lock_guard lock(mutex_);
        bodies_.push_back(body);
        // Copied rather than moved, so the script also serves later requests.
        script = stream_;
    }
    const std::string answer = last_user_message(body);
    // The object test comes first because value() throws on other JSON types. A script has no
    // effect on this branch.
    if (!body.is_object() || !body.value("stream", false)) {
        send_json(exchange, 200,
                  json{{"id", "chat"},
                       {"object", "chat.completion"},
                       {"choices", json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", answer}}},
                                                 {"finish_reason", "stop"}}})}});
        return;
    }
    if (!script) {
        script.emplace();
        // The added line break makes the blank line that closes each event. "hi there" becomes two
        // events plus the end marker; an empty answer sends the marker alone.
        for (const auto& word : words_of(answer))
            script->pieces.push_back(stream_data_line(word) + "\n");
        script->pieces.push_back("data: [DONE]\n\n");
    }
    if (!exchange.begin(200, http::Headers{{"Content-Type", "text/event-stream"}}, std::nullopt))
        return;
    bool first = true;
    for (const auto& piece : script->pieces) {
        // The pause falls between pieces only: three pieces at 10 ms wait 20 ms in total.
        if (!first)
            std::this_thread::sleep_for(script->pause);
        first = false;
        if (exchange.stopping() || !exchange.write(piece))
            return;
    }
    // Closing without finish() leaves the body unended, which the client sees as a cut connection.
    if (script->break_off) {
        exchange.close_connection();
        return;
    }
    (void)exchange.finish();
}

}  // namespace fakes
