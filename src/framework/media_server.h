// The media server: video and audio for the real window's pages over loopback HTTP. WebKitGTK's media
// player hands a media address straight to GStreamer, which reads http but no custom scheme, so a
// <video> or <audio> element never plays from the asset scheme there; it plays from this server instead.
//
// It serves what the asset scheme serves, by the asset scheme's own rules (its scope, its traversal check,
// its ranges), at "http://127.0.0.1:PORT/<secret>/<percent-encoded path>": on 127.0.0.1 only, on a port the
// system picks, to GET and HEAD requests that carry this launch's secret in their path and name the
// server's own host (so a page elsewhere that rebinds a name to this machine gets nothing). A range is not
// cut as the scheme cuts it: its bytes stream from disk as the player takes them, so a large video starts
// and seeks at once without being held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "framework/path_scope.h"

namespace fw {

class MediaServer {
  public:
    static Result<std::unique_ptr<MediaServer>> start(PathScope scope);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // "http://127.0.0.1:PORT/<secret>/": a file's address is this followed by its percent-encoded path.
    const std::string& base() const;
    std::uint16_t port() const;

    struct State;
    explicit MediaServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

}  // namespace fw
