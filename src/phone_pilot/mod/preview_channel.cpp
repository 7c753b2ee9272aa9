/*
 * Hands the newest preview to waiting viewers under one mutex, with a version number telling each
 * subscription whether something new has come. A viewer alternates wait_for_change and
 * take_newest; without the take, the next wait returns at once.
 */
#include "phone_pilot/mod/preview_channel.h"

namespace phone_pilot {

bool PreviewChannel::publish(PreviewBuffer value) {
    {
        std::lock_guard lock(mutex_);
        if (subscribers_ == 0)
            return false;
        value_ = std::move(value);
        ++version_;
    }
    changed_.notify_all();
    return true;
}

std::size_t PreviewChannel::subscriber_count() const {
    std::lock_guard lock(mutex_);
    return subscribers_;
}

PreviewSubscription::PreviewSubscription(PreviewChannel& channel) : channel_(channel) {
    std::lock_guard lock(channel_.mutex_);
    ++channel_.subscribers_;
    seen_ = channel_.version_;
}

PreviewSubscription::~PreviewSubscription() {
    std::lock_guard lock(channel_.mutex_);
    --channel_.subscribers_;
}

bool PreviewSubscription::wait_for_change() {
    std::unique_lock lock(channel_.mutex_);
    // Comparing versions also catches a publish made before the wait began and ignores spurious
    // wake-ups.
    channel_.changed_.wait(lock, [&] { return cancelled_ || channel_.version_ != seen_; });
    return !cancelled_;
}

PreviewBuffer PreviewSubscription::take_newest() {
    std::lock_guard lock(channel_.mutex_);
    seen_ = channel_.version_;
    // Copies the shared pointer, so the image bytes are not duplicated.
    return channel_.value_;
}

void PreviewSubscription::cancel() {
    {
        std::lock_guard lock(channel_.mutex_);
        cancelled_ = true;
    }
    channel_.changed_.notify_all();
}

}  // namespace phone_pilot
