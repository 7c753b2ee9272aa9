/*
 * Opens the voice studio: makes sure a sidecar with the wanted configuration is answering, then
 * shows its window. open_voice_studio builds the environment and its fingerprint and calls
 * ensure_voice_sidecar under the start lock; that probes the port and keeps, restarts or starts
 * the instance. start_voice_sidecar stores the child, waits for it to answer as ours and only then
 * records the fingerprint that later calls compare. The shared handle carries child and
 * fingerprint between calls.
 */
#include "voice_service/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/private_dir.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "director_service/launcher.h"
#include "framework/window_config.h"
#include "relay/config.h"
#include "sidecar/program.h"
#include "sidecar/window.h"
#include "voice_service/health.h"
#include "voice_service/icon.h"
#include "voice_service/log_target.h"

namespace voice_service {
namespace {

using Clock = std::chrono::steady_clock;

// The name by which a later call finds the window already open.
constexpr std::string_view kWindowLabel = "voice";

std::string port_taken_text(std::uint16_t port) {
    return fmt::format("端口 {} 被其他程序占用（响应里没有配音台标识）——请关掉占用该端口的程序后重试", port);
}

// Returns a copy, so the comparison is made without holding the mutex.
std::optional<std::string> recorded_fingerprint(TarnisVoiceSidecar& handle) {
    std::lock_guard lock(handle.fingerprint_mutex);
    return handle.env_fingerprint;
}

// The sidecar's output goes to the log file, emptied per start; when the file cannot be had, nowhere.
struct OutputFiles {
    UniqueFd out;
    UniqueFd err;
};
// Gives both descriptors or neither, so the caller never redirects just one stream.
OutputFiles open_output(const fw::AppHandle& app) {
    const auto& data = app.paths().app_data;
    if (data.empty())
        return {};
    (void)create_private_dir(data);
    UniqueFd out(::open((data / kVoiceLogName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        return {};
    // A duplicate shares the file position with the first descriptor. Opening the file twice would
    // give each stream its own position, and they would overwrite each other's lines.
    UniqueFd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!err)
        return {};
    return {std::move(out), std::move(err)};
}

// Expects the caller to hold the start lock and the port to be free.
Status start_voice_sidecar(const fw::AppHandle& app, TarnisVoiceSidecar& handle, const EnvPairs& env,
                           const std::string& fingerprint, const Result<std::filesystem::path>& found_program) {
    const auto& settings = handle.settings.voice;
    // An error from looking up the program comes out here, when a start is really needed.
    const std::filesystem::path program = TRY(found_program);
    if (!sidecar::path_exists(program)) {
        return std::unexpected(fmt::format(
            "配音台服务不存在：{}\n请先构建 sidecar（Tarnis 目录执行 npm run build:voice-sidecar）", program.string()));
    }
    platform::ChildSpec spec{
        .program = program,
        .args = {"--host", "127.0.0.1", "--port", std::to_string(settings.port)},
        .stdin_stream = platform::ChildStream::inherit(),
    };
    for (const auto& [name, value] : env)
        spec.env.emplace_back(name, value);
    // Must outlive start_child, since the spec holds only the bare descriptor numbers.
    auto output = open_output(app);
    if (output.out && output.err) {
        spec.stdout_stream = platform::ChildStream::to(output.out.get());
        spec.stderr_stream = platform::ChildStream::to(output.err.get());
    }
    auto child = platform::start_child(spec);
    if (!child)
        return std::unexpected(fmt::format("配音台服务启动失败: {}", child.error()));
    LOG_INFO(kLogTarget, "voice sidecar spawned (pid {})", child->pid());
    // Stored before the wait, so that an exit or a later restart can stop it.
    store_voice_child(handle, std::move(*child));

    // The deadline is tested after a probe, so there is at least one. The wait can overrun by one
    // interval and one probe: with the defaults 30 s may become about 31.3 s.
    const auto deadline = Clock::now() + settings.ready_deadline;
    while (true) {
        switch (check_voice_health(settings, &program)) {
            case VoiceHealth::Ours: {
                // The health check ran before this lock was taken, so the mutex covers only the
                // assignment.
                std::lock_guard lock(handle.fingerprint_mutex);
                handle.env_fingerprint = fingerprint;
                return {};
            }
            // Another program on the port will not turn into our sidecar, so the wait ends at
            // once.
            case VoiceHealth::Foreign:
                return std::unexpected(port_taken_text(settings.port));
            case VoiceHealth::Down:
                break;
        }
        if (Clock::now() >= deadline) {
            return std::unexpected(fmt::format("配音台服务启动超时（端口 {} 未就绪）——详细原因见 {}", settings.port,
                                               voice_sidecar_log_path(app)));
        }
        std::this_thread::sleep_for(settings.ready_interval);
    }
}

// After killing our instance: waits a little for the port to fall silent (the start goes on regardless).
void wait_for_silence(const sidecar::VoiceSettings& settings, const std::filesystem::path* program) {
    const auto deadline = Clock::now() + settings.silence_deadline;
    // Only Down ends the wait early; a Foreign answer still means the port is in use. When the
    // time runs out the function returns without reporting it.
    while (Clock::now() < deadline) {
        if (check_voice_health(settings, program) == VoiceHealth::Down)
            return;
        std::this_thread::sleep_for(settings.silence_interval);
    }
}

}  // namespace

Result<std::filesystem::path> voice_sidecar_exe(const std::optional<std::filesystem::path>& executable_dir) {
    return sidecar::sidecar_program(executable_dir, kVoiceProgram);
}

std::string voice_sidecar_log_path(const fw::AppHandle& app) {
    const auto& data = app.paths().app_data;
    // Without a data folder the text is only a description for the error message, not a usable
    // path.
    if (data.empty())
        return fmt::format("应用数据目录/{}", kVoiceLogName);
    return (data / kVoiceLogName).string();
}

// Call with the start lock held: otherwise two callers could both find the port silent and each
// start an instance.
Status ensure_voice_sidecar(const fw::AppHandle& app, TarnisVoiceSidecar& handle, const EnvPairs& env,
                            const std::string& fingerprint) {
    const auto& settings = handle.settings.voice;
    const auto program = voice_sidecar_exe(handle.settings.executable_dir);
    // A failed lookup is not returned yet. With a null program an answering port is reported as
    // taken, while a silent one leads on to start_voice_sidecar, which returns the lookup error.
    const std::filesystem::path* known_program = program ? &*program : nullptr;
    switch (check_voice_health(settings, known_program)) {
        case VoiceHealth::Foreign:
            return std::unexpected(port_taken_text(settings.port));
        case VoiceHealth::Down:
            break;
        case VoiceHealth::Ours: {
            // Until this run has started an instance the record is empty and equals no
            // fingerprint, so an instance found running goes on to the child check.
            if (recorded_fingerprint(handle) == fingerprint)
                return {};
            auto child = take_voice_child(handle);
            // No child in the handle means there is no process here to stop, so the running
            // instance is kept with its old configuration and the call still succeeds.
            if (!child) {
                LOG_WARN(kLogTarget, "voice sidecar 不在本进程句柄里（疑似旧会话遗留），配置变更不生效，沿用旧实例");
                return {};
            }
            LOG_INFO(kLogTarget, "voice sidecar 配置变更，重启以生效");
            kill_process_tree(*child);
            // The new instance needs the same port, so the old one gets time to release it.
            wait_for_silence(settings, known_program);
            break;
        }
    }
    return start_voice_sidecar(app, handle, env, fingerprint, program);
}

Status open_voice_studio(const fw::AppHandle& app, const std::string& session_id, const std::string& brand,
                         const std::string& comfy_url, const std::string& indextts_url, bool indextts_enabled) {
    const std::string trimmed_brand(text::trim(brand));
    const std::string title = fmt::format("{}配音台", trimmed_brand);
    auto relay = app.try_state<relay::RelayConfig>();
    // Without a registered relay configuration the director's fallback address is used.
    const std::string relay_base(relay ? std::string_view(relay->server_url) : director_service::kFallbackRelayBase);
    // Trimming comes before the fingerprint, so blanks around a setting do not cause a restart.
    const auto env = voice_sidecar_env(relay_base, text::trim(session_id), text::trim(comfy_url),
                                       text::trim(indextts_url), indextts_enabled);
    const auto fingerprint = voice_env_fingerprint(env);

    auto handle = app.try_state<TarnisVoiceSidecar>();
    if (!handle)
        return std::unexpected(std::string("the voice sidecar handle is not registered"));
    {
        // Held through probe, restart and readiness wait, and released at the end of the block,
        // also when TRY returns early. The window work below runs without it.
        std::unique_lock start(handle->start_lock);
        TRY(ensure_voice_sidecar(app, *handle, env, fingerprint));
    }

    // An open window keeps its page and size; the configuration below is for a new one.
    if (sidecar::retitle_open_window(app, kWindowLabel, title))
        return {};
    const auto port = handle->settings.voice.port;
    fw::WindowConfig config;
    config.label = std::string(kWindowLabel);
    config.url = sidecar::sidecar_page_url(port, trimmed_brand);
    config.title = title;
    config.width = 1440;
    config.height = 920;
    config.min_width = 1024;
    config.min_height = 640;
    config.center = true;
    config.icon = voice_window_icon();
    // Checked before the window is created, so a refused icon leaves no window behind.
    if (auto accepted = fw::check_window_icon(*config.icon); !accepted)
        return std::unexpected(fmt::format("窗口图标设置失败: {}", accepted.error()));
    TRY(sidecar::open_sidecar_window(app, config));
    LOG_INFO(kLogTarget, "voice window opened at http://127.0.0.1:{}", port);
    return {};
}

}  // namespace voice_service
