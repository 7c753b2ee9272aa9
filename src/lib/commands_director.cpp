// Command rows of the director desk and the voice studio.
#include "director_service/launcher.h"
#include "lib/tables.h"
#include "voice_service/launcher.h"

namespace app_lib {

std::vector<CommandSpec> director_commands() {
    return {
        async("open_tarnis_director", 10, director_service::open_tarnis_director, args::app(), args::text("sessionId"),
              args::text("brand")),
        async("open_voice_studio", 10, voice_service::open_voice_studio, args::app(), args::text("sessionId"),
              args::text("brand"), args::text("comfyUrl"), args::text("indexttsUrl"), args::flag("indexttsEnabled")),
    };
}

}  // namespace app_lib
