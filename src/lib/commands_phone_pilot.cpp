// Command rows of the phone pilot.
#include "lib/tables.h"
#include "phone_pilot/mod/commands.h"
#include "phone_pilot/mod/pairing_urls.h"
#include "phone_pilot/mod/server_control.h"

namespace app_lib {

// `phone_pilot_start` hands on the shared pointer itself, while the other bodies dereference it
// for the length of one call. They do so without a check, so the state descriptor has to deliver a
// non-null pointer.
std::vector<CommandSpec> phone_pilot_commands() {
    namespace pp = phone_pilot;
    using State = std::shared_ptr<pp::PhonePilotState>;
    // Gives each row its own descriptor while the key and state type are written once.
    auto state = [] { return args::state<pp::PhonePilotState>("state"); };
    return {
        sync(
            "phone_pilot_start", 13,
            [](const State& s, const fw::AppHandle& app, std::optional<std::uint16_t> port) {
                // Stays `nullopt` when the application has no data folder.
                std::optional<std::filesystem::path> pilot_dir;
                // With `/data/app` the result is `/data/app/phone-pilot`. Joining onto an empty
                // path would give the relative `phone-pilot`, which depends on the working
                // directory.
                if (const auto& app_data = app.paths().app_data; !app_data.empty())
                    pilot_dir = app_data / "phone-pilot";
                // `value_or` replaces only a missing port; an explicit 0 is passed on as 0.
                return pp::start_phone_pilot_server(s, port.value_or(pp::kDefaultPilotPort), pilot_dir);
            },
            state(), args::app(), args::opt_u16("port")),
        sync(
            "phone_pilot_stop", 13, [](const State& s) { pp::phone_pilot_stop(*s); }, state()),
        sync(
            "phone_pilot_status", 13, [](const State& s) { return pp::phone_pilot_status(*s); }, state()),
        sync(
            "phone_pilot_poll", 13, [](const State& s) { return pp::phone_pilot_poll(*s); }, state()),
        sync(
            "phone_pilot_ack_recording", 13,
            [](const State& s, std::uint64_t seq, std::string rec_state, std::string rec_status) {
                // The strings arrive by value, so the body owns them and can move them on.
                pp::phone_pilot_ack_recording(*s, seq, std::move(rec_state), std::move(rec_status));
            },
            state(), args::u64("seq"), args::text("recState"), args::text("recStatus")),
        sync(
            "phone_pilot_push_preview", 13,
            [](const State& s, const std::string& data_url) { pp::phone_pilot_push_preview(*s, data_url); }, state(),
            args::text("jpegDataUrl")),
        sync(
            "phone_pilot_set_move_scale", 13,
            [](const State& s, double scale) { return pp::phone_pilot_set_move_scale(*s, scale); }, state(),
            args::f64("scale")),
        sync(
            "phone_pilot_viewer_count", 13, [](const State& s) { return pp::phone_pilot_viewer_count(*s); }, state()),
    };
}

}  // namespace app_lib
