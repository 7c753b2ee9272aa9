// The media server: video and audio for the real window's pages over loopback HTTP. WebKitGTK's media
// player hands a media address straight to GStreamer, which reads http but no custom scheme, so a
// <video> or <audio> element never plays from the asset scheme there; it plays from this server instead.
//
// It serves what the asset scheme serves, by the asset scheme's own rules (its scope, its traversal check,
// its ranges), at "http://127.0.0.1:PORT/<secret>/<percent-encoded path>": on 127.0.0.1 only, on ports the
// system picks, to GET and HEAD requests that carry this launch's secret in their path and name the port's
// own host (so a page elsewhere that rebinds a name to this machine gets nothing). A range is not cut as
// the scheme cuts it: its bytes stream from disk as the player takes them, so a large video starts and
// seeks at once without being held in memory.
//
// The web view's network stack opens at most six connections to one host and port, and a player holding a
// large file paused keeps its connection open and unread until it plays on (its reply waits that long
// here, on a thread of its own). So that a new player, or a paused one's seek, never queues behind six of
// them, the server listens on several ports, each a host of its own to the web view, and a page spreads its
// files over them by their paths (page_api.js); every port serves every file, with threads to spare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "framework/path_scope.h"

namespace fw {

class MediaServer {
  public:
    static constexpr std::size_t kPorts = 8;

    static Result<std::unique_ptr<MediaServer>> start(PathScope scope);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // "http://127.0.0.1:PORT/<secret>/" for each port: a file's address is one of these followed by its
    // percent-encoded path.
    const std::vector<std::string>& bases() const;
    std::vector<std::uint16_t> ports() const;

    struct State;
    explicit MediaServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

}  // namespace fw
