/*
 * Keeps the login session and the transport key for the whole process, each in a store created on
 * first use. Readers get copies, so what they hold does not change when another thread replaces or
 * clears the value. The locks are separate, so setting both values is not one atomic step.
 */
#include "relay/session.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace relay {
namespace {

// A value behind its own reader-writer lock: readers copy it out, writers replace it whole.
template <typename T>
class Store {
  public:
    std::optional<T> get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    bool has_value() const {
        std::shared_lock lock(mutex_);
        return value_.has_value();
    }
    void set(std::optional<T> value) {
        std::optional<T> old;
        {
            std::unique_lock lock(mutex_);
            old = std::exchange(value_, std::move(value));
        }
        // The replaced value goes outside the lock.
    }

    // Empties the store when the predicate holds for its value, all under one write lock.
    template <typename Predicate>
    bool reset_if(Predicate&& holds) {
        std::optional<T> old;
        {
            std::unique_lock lock(mutex_);
            // The predicate runs under the write lock, so it must not call back into the same
            // store: the mutex is not recursive. The test for emptiness comes first because the
            // predicate needs a value.
            if (!value_ || !holds(*value_))
                return false;
            old = std::exchange(value_, std::nullopt);
        }
        return true;
    }

  private:
    mutable std::shared_mutex mutex_;
    std::optional<T> value_;
};

Store<RelaySession>& session_store() {
    static Store<RelaySession> store;
    return store;
}

Store<Key32>& transport_key_store() {
    static Store<Key32> store;
    return store;
}

}  // namespace

std::string to_json_text(const SessionInfo& info) {
    return json::to_compact(info);
}

SessionInfo session_info_of(const RelaySession& session) {
    // The fields are filled by position in SessionInfo's order, user_id first, whereas
    // RelaySession declares session_id first. All three are strings, so a swap would still
    // compile.
    return {session.user_id, session.session_id, session.expires_at};
}

std::optional<RelaySession> current_relay_session() {
    return session_store().get();
}

void set_relay_session(std::optional<RelaySession> session) {
    session_store().set(std::move(session));
}

bool has_relay_session() {
    return session_store().has_value();
}

bool clear_relay_session_if(const RelaySession& expected) {
    // Comparing and clearing happen in one step; a separate read and set would leave a gap in
    // which a new login could be erased.
    return session_store().reset_if([&](const RelaySession& stored) {
        return stored.session_id == expected.session_id && stored.session_key == expected.session_key;
    });
}

std::optional<Key32> current_transport_key() {
    return transport_key_store().get();
}

void set_transport_key(std::optional<Key32> key) {
    transport_key_store().set(key);
}

}  // namespace relay
