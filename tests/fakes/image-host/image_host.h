// A fake image host on the test kit's loopback server: POST "/upload" takes a multipart form whose part
// "file" is the image and answers {"url": the address it serves the bytes at}; GET "/images/{n}" serves
// them. Pages of any origin may call it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace fakes {

class FakeImageHost {
  public:
    FakeImageHost();
    std::string base_url() const { return server_.base_url(); }
    std::string upload_url() const { return base_url() + "/upload"; }
    // The bytes of every uploaded file, in order.
    std::vector<std::string> uploads() const;

  private:
    test_support::Reply handle(const test_support::RecordedRequest& request);

    mutable std::mutex mutex_;
    std::vector<std::string> uploads_;
    test_support::LoopbackServer server_;
};

// The part named `name` of a multipart/form-data body, or nothing.
std::optional<std::string> multipart_part(const std::string& content_type, const std::string& body,
                                          std::string_view name);

}  // namespace fakes
