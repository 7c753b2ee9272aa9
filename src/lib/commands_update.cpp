// Command rows of the updater.
#include "commands/update/check.h"
#include "commands/update/download.h"
#include "commands/update/download_state.h"
#include "commands/update/install.h"
#include "lib.h"
#include "lib/tables.h"

namespace app_lib {

// Download, verification and installation are separate commands that the caller issues one by one.
// They reach the same `DownloadSlot` as the state and cancel commands, while the two check
// commands work without it.
std::vector<CommandSpec> update_commands() {
    namespace update = commands::update;
    using update::DownloadSlot;
    constexpr int kUpdater = 14;
    // The key is written once, so the rows can't end up asking for different slots.
    auto slot = [] { return args::state<DownloadSlot>("downloadSlot"); };
    return {
        async("check_update", kUpdater, update::check_update, args::app(), args::text("channel")),
        async("check_latest_release_tag", kUpdater, [] { return update::check_latest_release_tag(); }),
        async(
            "get_download_state", kUpdater,
            [](const std::shared_ptr<DownloadSlot>& downloads) { return update::get_download_state(*downloads); },
            slot()),
        async(
            "cancel_download", kUpdater,
            [](const std::shared_ptr<DownloadSlot>& downloads) { update::cancel_download(*downloads); }, slot()),
        async(
            "download_update", kUpdater,
            [](const fw::AppHandle& app, const std::shared_ptr<DownloadSlot>& downloads, const std::string& url,
               const std::string& version, const std::string& expected_sha256,
               const std::optional<std::string>& download_token) {
                // The hash goes in with the download request, and a token that wasn't sent arrives
                // as `nullopt`.
                return update::download_update(app, *downloads, url, version, expected_sha256, download_token);
            },
            args::app(), slot(), args::text("url"), args::text("version"), args::text("expectedSha256"),
            args::opt_text("downloadToken")),
        async(
            "verify_sha256", kUpdater,
            [](const fw::AppHandle& app, const std::shared_ptr<DownloadSlot>& downloads, const std::string& file_path,
               const std::string& expected_sha256) {
                // Takes the path and hash from the caller again instead of relying on the values
                // given to `download_update`.
                return update::verify_sha256(app, *downloads, file_path, expected_sha256);
            },
            args::app(), slot(), args::text("filePath"), args::text("expectedSha256")),
        async(
            "install_update", kUpdater,
            [](const fw::AppHandle& app, const std::shared_ptr<DownloadSlot>& downloads,
               const std::string& file_path) -> Status {
                // Has to come before the exit: when the installation fails, `TRY` returns the
                // error to the caller and the program keeps running. Only a successful start of
                // the installation goes on to `exit_app`, whose result becomes the reply.
                TRY(update::install_update(app, *downloads, file_path));
                // The installer replaces this program: end it the way the exit command does.
                return exit_app(app);
            },
            args::app(), slot(), args::text("filePath")),
    };
}

}  // namespace app_lib
