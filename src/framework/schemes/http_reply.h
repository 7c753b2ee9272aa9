// A scheme's answer sent as an HTTP reply, for the loopback servers that serve local files the way the
// schemes do (browser mode's asset route, the real window's media server).
#pragma once

#include "core/http_server.h"
#include "framework/schemes/scheme_response.h"

namespace fw {

// Sends the answer's status, headers (with "Cache-Control: no-store") and body; a file body is read from
// disk in pieces as the peer takes them, and not at all for a HEAD request. A file that shrank meanwhile
// ends the reply short, which closes the connection.
void send_scheme_response(http::Exchange& exchange, const SchemeResponse& response);

}  // namespace fw
