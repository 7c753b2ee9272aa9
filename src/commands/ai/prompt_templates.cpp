/*
 * Carries prompt-template requests to the relay and hands its JSON back without mapping it to
 * types. Three kinds of context are used, and they are not interchangeable: the relay context for
 * signed requests, the client context for public GETs and the device context for the
 * unauthenticated channel that writes and deletes. Only the signed listing tests for a session
 * first. Failures travel as texts in the Result.
 */
#include "commands/ai/prompt_templates.h"

#include <cstdio>

#include "core/http_status.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text.h"
#include "relay/brand.h"
#include "relay/channel_noauth.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/client_context.h"
#include "relay/config.h"
#include "relay/session.h"

namespace commands::ai {
namespace {

constexpr std::string_view kAgentTemplateCategory = "智能体模板";

// Flushed after each line so that the text is out even if the program stops during the request
// that follows.
void diagnostic(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

// The category used below is not ASCII, so it has to be encoded before it can stand in a URL.
std::string public_templates_query(std::string_view category, std::string_view brand) {
    return text::form_urlencode({{"category", category}, {"brand", brand}});
}

Result<json::Value> get_prompt_templates(const fw::AppHandle& app) {
    if (!relay::has_relay_session())
        return std::unexpected(std::string("not logged in"));
    auto context = TRY(relay::load_relay_context(app));
    return relay::signed_relay_json(context, "/api/relay/prompt-templates/list", json::Value::object(),
                                    "get_prompt_templates");
}

Result<json::Value> get_agent_output_type(const fw::AppHandle& app) {
    auto context = TRY(relay::load_relay_client_context(app));
    return relay::get_relay_json(context, "/api/relay/public/agent-output-type", "fetch_agent_output_type");
}

Result<json::Value> get_prompt_base_url(const fw::AppHandle& app) {
    diagnostic("[promptlib] get_prompt_base_url invoked");
    // The Result is kept instead of using TRY, because the error text must reach standard error
    // before it is returned; the same holds for the reply below.
    auto context = relay::load_relay_client_context(app);
    if (!context) {
        diagnostic("[promptlib] relay client err: " + context.error());
        return std::unexpected(context.error());
    }
    auto reply = relay::get_relay_json(*context, "/api/relay/public/prompt-base", "fetch_prompt_base_url");
    if (!reply) {
        diagnostic("[promptlib] fetch err: " + reply.error());
        return reply;
    }
    diagnostic("[promptlib] base url resp: " + json::to_compact(*reply));
    return reply;
}

Result<json::Value> get_public_agent_templates(const fw::AppHandle& app) {
    // Public: the stored transport key is not read.
    auto context = relay::new_relay_client_context(TRY(relay::get_relay_server_url(app)), {});
    // This call returns the raw response, not parsed JSON, so the status test and the parsing are
    // done here. The last argument is the same prefix that the parse step below puts before its
    // own errors.
    auto response = TRY(relay::get_relay(context,
                                         "/api/relay/public/prompt-templates?" +
                                             public_templates_query(kAgentTemplateCategory, relay::resolve_brand_id()),
                                         "get public prompt-templates", "parse public prompt-templates: "));
    // Tested before parsing, so that an error reply is reported by its status and not as malformed
    // JSON.
    if (!response.success())
        return std::unexpected("get public prompt-templates status: " + http::status_text(response.status));
    return map_error(json::parse(response.text()), prefix("parse public prompt-templates: "));
}

// No session is asked for: the device context is all this needs. All four texts are sent as
// received, empty ones included, and nothing is checked here.
Result<json::Value> sync_prompt_template(const fw::AppHandle& app, const std::string& template_key,
                                         const std::string& name, const std::string& content,
                                         const std::string& category) {
    auto context = TRY(relay::load_relay_device_context(app));
    json::Value payload = {
        {"template_key", template_key}, {"name", name}, {"content", content}, {"category", category}};
    return relay::send_noauth_relay_request(context, "/api/relay/prompt-templates/sync", payload);
}

// The key alone names the template to delete; it must be the same template_key that was given to
// sync_prompt_template.
Result<json::Value> delete_prompt_template(const fw::AppHandle& app, const std::string& template_key) {
    auto context = TRY(relay::load_relay_device_context(app));
    return relay::send_noauth_relay_request(context, "/api/relay/prompt-templates/delete",
                                            json::Value{{"template_key", template_key}});
}

}  // namespace commands::ai
