// fake-relay: the fake relay as a program, for running whole roads by hand and in end-to-end tests.
// Prints "listening on http://127.0.0.1:PORT", then one line per handshake, login, accepted call (with its
// decrypted payload) and rejection, and serves until SIGINT or SIGTERM. User "demo" with password "demo" can
// log in. The media its generation replies name (/media/image-1.png, /media/t1.mp4, /media/bgm-1.wav), the
// brand profile and the login cards are served to pages of any origin. The demo device has ComfyUI enabled
// (--without-comfyui: not), the relay lists three public agent templates, one for each agent output type,
// one image and one text model, and one skill, whose tasks it takes (answering what it was sent, with a task
// id), reports done and lists.
// --jimeng-release FILE lists FILE as Jimeng component release 1.0.0 and serves it for download.
// --port PORT listens on that loopback port (a program built for a fixed local relay) instead of a free one.
// Its "/fake-control/" routes let a test hold a route's replies and release them one at a time, or make a
// route hang up or answer with a gateway's HTML page (fake_relay.h).
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "fakes/relay/fake_relay.h"
#include "fakes/relay/jimeng_release.h"
#include "support/temp_dir.h"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Three agent templates, one per output type, as the relay's public listing gives them.
void serve_demo_agent_templates(fakes::FakeRelay& relay) {
    using nlohmann::json;
    auto entry = [](const char* id, const char* name, const char* content, const char* type) {
        return json{
            {"id", id}, {"name", name}, {"content", content}, {"category", "智能体模板"}, {"output_type", type}};
    };
    json templates = json::array(
        {entry("agent-polish", "润色", "把下面的文字润色得更生动：\n{{input}}", "text"),
         entry("agent-image-prompt", "画面提示词", "为下面的场景写一段图片生成提示词：\n{{input}}", "image_prompt"),
         entry("agent-script", "短剧剧本", "把下面的故事写成一集短剧剧本：\n{{input}}", "script")});
    json types =
        json::array({json{{"key", "text"}, {"name", "文本"}}, json{{"key", "image_prompt"}, {"name", "图片提示词"}},
                     json{{"key", "script"}, {"name", "剧本"}}});
    relay.set_agent_templates(
        json{{"templates", templates}},
        json{{"types", types},
             {"templates",
              {{"agent-polish", "text"}, {"agent-image-prompt", "image_prompt"}, {"agent-script", "script"}}}});
}

// One skill with its tasks, and a model of each kind a skill takes. A task is done as soon as it is taken,
// and the user's task list holds every task taken so far, newest first.
void serve_demo_skill(fakes::FakeRelay& relay) {
    using nlohmann::json;
    using test_support::Reply;
    relay.set_public_models("image", {"demo/image-v1"});
    relay.set_public_models("text", {"demo/text-v1"});
    relay.on_call("/api/relay/skill/admin_skills", [](const fakes::RelayCall&) {
        return Reply::json(200,
                           json{{"skills", json::array({json{{"skill", "storyboard-pack"}, {"title", "分镜包"}}})}});
    });
    struct Tasks {
        std::mutex mutex;
        json list = json::array();
    };
    auto tasks = std::make_shared<Tasks>();
    relay.on_call("/api/relay/skill/submit", [tasks](const fakes::RelayCall& call) {
        json reply = call.inner;
        std::lock_guard lock(tasks->mutex);
        std::string id = "demo-skill-task";
        if (!tasks->list.empty())
            id += "-" + std::to_string(tasks->list.size() + 1);
        reply["task_id"] = id;
        json task{{"task_id", id}, {"skill", call.inner.value("skill", "")}, {"status", "done"}, {"progress", 100}};
        tasks->list.insert(tasks->list.begin(), task);
        return Reply::json(200, reply);
    });
    relay.on_call("/api/relay/skill/status", [](const fakes::RelayCall& call) {
        return Reply::json(200,
                           json{{"task_id", call.inner.value("task_id", "")}, {"status", "done"}, {"progress", 100}});
    });
    relay.on_call("/api/relay/skill/mytasks", [tasks](const fakes::RelayCall&) {
        std::lock_guard lock(tasks->mutex);
        return Reply::json(200, json{{"tasks", tasks->list}});
    });
}

int usage(int code) {
    std::fprintf(stderr,
                 "usage: fake-relay [--url-safe-challenges] [--without-comfyui] [--jimeng-release FILE] [--port "
                 "PORT]\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    fakes::FakeRelayOptions options;
    options.comfyui_enabled = true;
    std::optional<std::string> jimeng_release;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return usage(0);
        if (arg == "--url-safe-challenges") {
            options.url_safe_challenges = true;
            continue;
        }
        if (arg == "--without-comfyui") {
            options.comfyui_enabled = false;
            continue;
        }
        if (arg == "--jimeng-release" && i + 1 < argc) {
            jimeng_release = argv[++i];
            continue;
        }
        if (arg == "--port" && i + 1 < argc) {
            auto port = core::parse_unsigned_decimal<std::uint16_t>(argv[++i]);
            if (!port || *port == 0) {
                std::fprintf(stderr, "not a port: %s\n", argv[i]);
                return usage(2);
            }
            options.port = *port;
            continue;
        }
        std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
        return usage(2);
    }

    // Block the stop signals before any server thread starts, so that only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    options.control_routes = true;
    // A fixed port that another program holds is the one way the start can fail.
    std::unique_ptr<fakes::FakeRelay> started;
    try {
        started = std::make_unique<fakes::FakeRelay>(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake-relay: %s\n", error.what());
        return 1;
    }
    fakes::FakeRelay& relay = *started;
    relay.set_log(print_line);
    serve_demo_agent_templates(relay);
    serve_demo_skill(relay);
    if (jimeng_release) {
        if (!std::filesystem::is_regular_file(*jimeng_release)) {
            std::fprintf(stderr, "not a file: %s\n", jimeng_release->c_str());
            return 2;
        }
        fakes::serve_jimeng_release(relay, test_support::read_file(*jimeng_release));
    }
    print_line("listening on " + relay.base_url());

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
