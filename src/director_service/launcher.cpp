/*
 * Puts the director page on screen, starting the program behind it when needed. An open window is
 * simply retitled; otherwise the sidecar is probed on its loopback port, launched if nothing
 * answers, polled until it is ready, and shown in a new window. The start lock in the shared
 * `TarnisSidecar` state covers probe, launch and wait together, and the launched child is stored
 * there so that the exit path can stop it. An answer on the port is accepted only if the port
 * belongs to our own program file.
 */
#include "director_service/launcher.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/http_client.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/private_dir.h"
#include "core/text.h"
#include "director_service/handle.h"
#include "relay/config.h"
#include "sidecar/port_owner.h"
#include "sidecar/program.h"
#include "sidecar/window.h"

namespace director_service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "app_lib::director_service";
constexpr std::string_view kWindowLabel = "director";

std::string port_taken_text(std::uint16_t port) {
    return fmt::format("端口 {} 被其他程序占用——请关掉占用该端口的程序后重试", port);
}

// A healthy answer counts only when our sidecar program gives it.
Status check_answer_is_ours(const sidecar::DirectorSettings& settings, const std::filesystem::path& program) {
    if (sidecar::port_served_by(settings.port, program))
        return {};
    return std::unexpected(port_taken_text(settings.port));
}

// An empty session id adds no key entry at all, instead of an entry with an empty value.
std::vector<std::pair<std::string, std::optional<std::string>>> sidecar_environment(
    const std::filesystem::path& data_dir, const std::filesystem::path& web_root, const std::string& model_base,
    const std::string& session_id) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env{
        {"TARNIS_DIRECTOR_HOME", data_dir.string()},
        {"TARNIS_DIRECTOR_WEB_ROOT", web_root.string()},
        {"DEEPSEEK_BASE_URL", model_base},
        {"DEEPSEEK_MODEL", std::string(kDirectorModel)},
    };
    if (!session_id.empty())
        env.emplace_back("DEEPSEEK_API_KEY", session_id);
    return env;
}

// Under the start lock: reuses our answering sidecar, or starts one and waits until it answers.
Status ensure_director_sidecar(const fw::AppHandle& app, TarnisSidecar& handle, const std::string& session_id) {
    const auto& settings = handle.settings.director;
    // The lookup may fail here without ending the call yet: both branches below need the path, one
    // to compare it with the port's owner, the other to launch it.
    auto program = director_sidecar_exe(handle.settings.executable_dir);
    // On this path nothing is launched and the session id is not used, so a reused sidecar keeps
    // the environment it was started with.
    if (check_director_health(settings)) {
        if (!program)
            return std::unexpected(program.error());
        return check_answer_is_ours(settings, *program);
    }
    if (!program)
        return std::unexpected(program.error());

    if (!sidecar::path_exists(*program))
        return std::unexpected(fmt::format("sidecar 可执行文件不存在: {}", program->string()));
    auto data_dir = app.paths().app_data / "tarnis";
    if (auto created = create_private_dir(data_dir); !created)
        return std::unexpected(fmt::format("创建数据目录失败: {}", created.error()));
    auto web_root = TRY(director_web_root(app));
    // A missing web folder is only logged and the launch goes on, whereas a missing program or
    // data folder ends the call.
    if (!sidecar::path_exists(web_root))
        LOG_WARN(kTarget, "TARNIS_DIRECTOR_WEB_ROOT 不存在: {}", web_root.string());

    auto child = platform::start_child({
        .program = *program,
        .args = {"--http", director_port_text(settings)},
        .env = sidecar_environment(data_dir, web_root, director_llm_base_url(app), session_id),
        .stdin_stream = platform::ChildStream::inherit(),
        .stdout_stream = platform::ChildStream::null(),
        .stderr_stream = platform::ChildStream::null(),
    });
    if (!child)
        return std::unexpected(fmt::format("sidecar 启动失败: {}", child.error()));
    LOG_INFO(kTarget, "director sidecar spawned (pid {})", child->pid());
    // Stored before the wait, so that an exit meanwhile still stops it.
    store_director_child(handle, std::move(*child));

    // The steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = Clock::now() + settings.start_deadline;
    while (true) {
        // The deadline is tested before each probe, not during one: with a 10 s deadline and a 1 s
        // probe limit, a probe begun at 9.9 s may still succeed shortly after 10 s. On a timeout
        // the child stays stored, so `stop_director_sidecar` can still end it.
        if (Clock::now() >= deadline)
            return std::unexpected(fmt::format("sidecar 启动超时（端口 {} 未就绪）", settings.port));
        // Ownership is checked again because another program may have taken the port while our
        // child was starting.
        if (check_director_health(settings))
            return check_answer_is_ours(settings, *program);
        std::this_thread::sleep_for(settings.probe_interval);
    }
}

}  // namespace

bool check_director_health(const sidecar::DirectorSettings& settings) {
    auto request = http::Request::get(fmt::format("http://127.0.0.1:{}/api/health", settings.port));
    request.direct = true;
    request.timeouts.total = settings.probe_timeout;
    // Only the status matters: the body of a healthy reply is not waited for.
    bool healthy_head = false;
    // Returning false cuts the transfer at the first piece of body; the flag records that this
    // callback was reached.
    request.on_body = [&](std::string_view) {
        healthy_head = true;
        return false;
    };
    auto response = http::Client().send(request);
    // A reply that ends without being cut short, such as one with no body, is judged by its
    // status.
    if (response)
        return response->success();
    // Our own cut comes back as an `Aborted` error, so that error together with the flag means
    // healthy. An error before any body arrives leaves the flag false and counts as unhealthy.
    return healthy_head && response.error().kind == http::ErrorKind::Aborted;
}

Result<std::filesystem::path> director_sidecar_exe(const std::optional<std::filesystem::path>& executable_dir) {
    return sidecar::sidecar_program(executable_dir, kDirectorProgram);
}

Result<std::filesystem::path> director_web_root(const fw::AppHandle& app) {
    const auto& resources = app.paths().resources;
    // Joining onto an empty path would give the relative "resources/director-web", which depends
    // on the working directory.
    if (resources.empty())
        return std::unexpected(std::string("resource_dir 解析失败: no resource folder"));
    return resources / "resources" / "director-web";
}

std::string director_llm_base_url(const fw::AppHandle& app) {
    auto config = app.try_state<relay::RelayConfig>();
    return sidecar::relay_director_endpoint(config ? std::string_view(config->server_url) : kFallbackRelayBase);
}

std::string director_port_text(const sidecar::DirectorSettings& settings) {
    return std::to_string(settings.port);
}

Status open_tarnis_director(const fw::AppHandle& app, const std::string& session_id, const std::string& brand) {
    // A blank brand counts as none: " Studio " gives "Studio AI 导演台", while "  " gives just "AI
    // 导演台".
    const std::string trimmed_brand(text::trim(brand));
    const std::string title = trimmed_brand.empty() ? "AI 导演台" : trimmed_brand + " AI 导演台";
    if (sidecar::retitle_open_window(app, kWindowLabel, title))
        return {};

    auto handle = app.try_state<TarnisSidecar>();
    if (!handle)
        return std::unexpected(std::string("the director sidecar handle is not registered"));
    {
        // Held until the sidecar answers or the attempt fails, so a second caller waits and then
        // finds the port answering instead of launching another child. The block releases it
        // before the window is opened.
        std::unique_lock start(handle->start_lock);
        TRY(ensure_director_sidecar(app, *handle, session_id));
    }

    const auto port = handle->settings.director.port;
    fw::WindowConfig config;
    // Must stay the label that `retitle_open_window` looks for above, or a later call would not
    // find this window.
    config.label = std::string(kWindowLabel);
    config.url = sidecar::sidecar_page_url(port, trimmed_brand);
    config.title = title;
    config.width = 1400;
    config.height = 900;
    config.min_width = 960;
    config.min_height = 600;
    config.center = true;
    TRY(sidecar::open_sidecar_window(app, config));
    LOG_INFO(kTarget, "director window opened at http://127.0.0.1:{} (brand: {})", port,
             trimmed_brand.empty() ? std::string("<none>") : trimmed_brand);
    return {};
}

}  // namespace director_service
