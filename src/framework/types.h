// Plain values that travel between pages, the framework and the program.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace fw {

using Json = nlohmann::json;

// Where the calling page came from: the embedded files (local) or any other address (remote, by URL).
struct Origin {
    bool local = true;
    std::string url;
    static Origin Local() { return {true, {}}; }
    static Origin Remote(std::string url) { return {false, std::move(url)}; }
};

// The argument payload of one invoke: a JSON value, or a raw byte body.
struct Payload {
    std::variant<Json, std::vector<std::uint8_t>> value = Json::object();
    bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value); }
    const Json* json() const { return std::get_if<Json>(&value); }
};

// The answer to one invoke: a resolution with a JSON text, or a rejection with a JSON value's text.
struct InvokeReply {
    bool ok = true;
    std::string json;
};

// Room for a reply that can be large (a whole file), taken before the reply is made with about how many
// bytes it will have: the transport that carries it may have to wait its turn for the room, or fail with
// why there is none. Given back once the reply is sent or dropped.
using ReplyRoom = std::function<Status(std::uint64_t bytes)>;

// One-shot path back to the page's pending call; copyable and callable from any thread. The first
// reply wins; later ones are dropped.
class Responder {
  public:
    using Sink = std::function<void(InvokeReply)>;
    Responder() = default;
    // `room`: the transport's room for large replies; without one there is always room.
    explicit Responder(Sink sink, ReplyRoom room = {});
    Status take_room(std::uint64_t bytes) const;
    void resolve(std::string json_text) const;
    void reject(const Json& value) const;
    void reject_text(std::string_view message) const { reject(Json(std::string(message))); }

  private:
    struct State {
        std::atomic<bool> done{false};
        Sink sink;
        ReplyRoom room;
    };
    std::shared_ptr<State> state_;
};

// Answers the exception being handled (call only in a catch block) as the refusal of the call that
// `responder` answers, "command {call} ended abnormally: {why}", and logs it: no throw of a command, a
// plug-in or a callback reaches further than its own call.
void refuse_for_exception(const Responder& responder, std::string_view call) noexcept;

// Runs `body`; whatever it throws becomes the refusal of its call.
template <class Body>
void guard_call(const Responder& responder, std::string_view call, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        refuse_for_exception(responder, call);
    }
}

// A grant of the permission tables; the matching ones travel with an admitted request.
struct CommandGrant {
    bool local = true;
    std::string url_pattern;  // remote grants only
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

enum class PageLoadEvent { Started, Finished };

struct PageLoad {
    PageLoadEvent event = PageLoadEvent::Started;
    std::string url;
};

// A window's icon: rows of RGBA pixels, top row first, four bytes per pixel.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A window entry of the configuration or of a page's create-window call. Sizes are logical pixels.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::optional<std::string> title;
    bool fullscreen = false;
    bool focus = true, focusable = true;
    bool transparent = false, maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
    bool shadow = true;
    bool incognito = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    // The platform's default icon when unset.
    std::optional<WindowIcon> icon;
};

}  // namespace fw
