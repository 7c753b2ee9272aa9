// The two process-wide store locks. A lock whose holder failed (threw) stays broken for the rest of the
// process: the file may be half-changed in the holder's view, so no later operation trusts it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace jimeng {

class StoreLock {
  public:
    explicit StoreLock(std::string name) : name_(std::move(name)) {}

    // The body's result, or nothing when the lock is broken. An exception from the body breaks the lock
    // and goes on to the caller.
    template <class Body>
    std::optional<std::invoke_result_t<Body&>> run(Body&& body) {
        std::lock_guard guard(mutex_);
        if (broken_)
            return std::nullopt;
        try {
            return body();
        } catch (...) {
            broken_ = true;
            throw;
        }
    }

    // "ledger lock: poisoned lock: another task failed inside".
    std::string broken_text() const { return name_ + ": poisoned lock: another task failed inside"; }

  private:
    std::string name_;
    std::mutex mutex_;
    bool broken_ = false;
};

StoreLock& ledger_lock();
StoreLock& catalog_lock();

namespace test_hooks {
// Fails inside the lock as a crashing operation would, breaking it for the rest of the process.
void break_store_lock(StoreLock& lock);
}  // namespace test_hooks

}  // namespace jimeng
