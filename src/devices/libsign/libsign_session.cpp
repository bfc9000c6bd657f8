/*
 * Keeps the process-wide libSign holder in one function-local static guarded by a mutex. Claim
 * takes it when it is free or already held by the same owner, Release frees it only for the
 * current owner, and Holder reports the kind.
 */
#include "devices/libsign/libsign_session.h"

#include <mutex>

namespace velqorn {

namespace {

struct SessionState {
    std::mutex lock;
    const void* owner = nullptr;
    LibSignUser user = LibSignUser::None;
};

SessionState& State() {
    static SessionState state;
    return state;
}

}  // namespace

bool LibSignSession::Claim(const void* owner, LibSignUser user, LibSignUser* holder) {
    SessionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A claim by the current holder succeeds and may change its recorded kind.
    if (s.owner != nullptr && s.owner != owner) {
        if (holder) *holder = s.user;
        return false;
    }
    s.owner = owner;
    s.user = user;
    if (holder) *holder = user;
    return true;
}

void LibSignSession::Release(const void* owner) {
    SessionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.owner != owner) return;
    s.owner = nullptr;
    s.user = LibSignUser::None;
}

LibSignUser LibSignSession::Holder() {
    SessionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.user;
}

}  // namespace velqorn
