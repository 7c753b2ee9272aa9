// A media host for the asset library's downloads and the voice studio's "/media/" route: files served
// whole or in byte ranges, with scripted failures in front of the normal replies.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace fakes {

struct MediaFile {
    std::string bytes;
    std::string content_type;  // no Content-Type header when empty
    // Range requests get 206 pieces (416 past the end); otherwise every reply is a 200 with the whole file.
    bool honour_range = true;
    // After this many 206 replies, the file is sent whole with 200 from then on.
    std::optional<int> ranged_replies;
    // Statuses answered, one per request and before anything else, with an empty body.
    std::deque<int> statuses;
    // One per reply that carries content: the connection closes after this many body bytes.
    std::deque<std::uint64_t> cut_after;
};

class FakeMedia {
  public:
    FakeMedia();
    // Serves the file under GET `path` (replacing what was served there).
    void serve(const std::string& path, MediaFile file);
    // Any "/media/NAME.wav" not served otherwise answers this WAV, as the voice studio does.
    void serve_any_media_wav(std::string wav);
    std::string url(const std::string& path) const { return server_.url(path); }
    std::string base_url() const { return server_.base_url(); }
    // The Range header of every request to the path, in order ("" for none).
    std::vector<std::string> ranges(const std::string& path) const;
    test_support::LoopbackServer& server() { return server_; }

  private:
    test_support::Reply reply_for(const std::string& path, const test_support::RecordedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, MediaFile> files_;
    std::map<std::string, int> ranged_sent_;
    std::optional<std::string> media_wav_;
    test_support::LoopbackServer server_;
};

// A WAV file of `data_bytes` zero bytes of 16-bit audio at `sample_rate` Hz with `channels` channels.
std::string make_wav(std::uint32_t data_bytes, std::uint32_t sample_rate = 16000, std::uint16_t channels = 1);

}  // namespace fakes
