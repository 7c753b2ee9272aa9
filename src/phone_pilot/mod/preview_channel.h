// The one-slot preview channel between the desktop, which pushes JPEG previews, and the open preview
// streams, which send them. It holds only the newest value: a subscriber that is slower than the pushes
// skips to the newest and nothing queues up. A value offered while nobody subscribes is dropped, so
// nothing is kept for nobody.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace phone_pilot {

// One preview, shared by the channel and every viewer; null stands for "no preview".
using PreviewBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

class PreviewChannel {
  public:
    // Stores the value and wakes every subscriber; with no subscriber nothing changes and false comes back.
    bool publish(PreviewBuffer value);

    std::size_t subscriber_count() const;

  private:
    friend class PreviewSubscription;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    PreviewBuffer value_;
    std::uint64_t version_ = 0;
    std::size_t subscribers_ = 0;
};

// A subscriber's view of the channel: its own mark of the last version seen. The value present when it
// subscribes counts as seen. The channel must outlive it.
class PreviewSubscription {
  public:
    explicit PreviewSubscription(PreviewChannel& channel);
    ~PreviewSubscription();
    PreviewSubscription(const PreviewSubscription&) = delete;
    PreviewSubscription& operator=(const PreviewSubscription&) = delete;

    // Waits until a value newer than the last one seen is published (true), or until cancel() (false).
    bool wait_for_change();
    // The newest value, which then counts as seen.
    PreviewBuffer take_newest();
    // Ends a wait from any thread; every later wait ends at once.
    void cancel();

  private:
    PreviewChannel& channel_;
    std::uint64_t seen_ = 0;
    bool cancelled_ = false;  // under the channel's lock
};

}  // namespace phone_pilot
