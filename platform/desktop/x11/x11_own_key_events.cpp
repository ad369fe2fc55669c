/*
 * Keeps a queue of the keys noted, each with the listeners still due to see its press and its
 * release. A claim strikes the listener off the oldest matching entry, and an entry goes once
 * nobody is waiting or its time is up.
 */
#include "platform/desktop/x11/x11_own_key_events.h"

#include <algorithm>

namespace platform::x11 {

OwnKeyEvents& OwnKeyEvents::shared() {
    // Never destroyed: a listener that goes during the process's exit may still ask.
    static auto* events = new OwnKeyEvents;
    return *events;
}

int OwnKeyEvents::addListener() {
    std::lock_guard lock(mutex_);
    const int listener = nextListener_++;
    listeners_.insert(listener);
    return listener;
}

void OwnKeyEvents::removeListener(int listener) {
    std::lock_guard lock(mutex_);
    listeners_.erase(listener);
    // Otherwise entries would go on waiting for a listener that can no longer claim them.
    for (Pending& pending : pending_) {
        pending.press.erase(listener);
        pending.release.erase(listener);
    }
    dropSettled(std::chrono::steady_clock::now());
}

void OwnKeyEvents::note(unsigned keyCode) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    dropSettled(now);
    if (listeners_.empty()) return;
    // The set is copied twice because press and release are claimed separately; listeners added
    // later are not in the copies.
    pending_.push_back(Pending{keyCode, now, listeners_, listeners_});
}

bool OwnKeyEvents::claim(int listener, unsigned keyCode, bool press) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    dropSettled(now);
    // The oldest first: the keys of one listener arrive in the order they were sent.
    bool claimed = false;
    for (Pending& pending : pending_) {
        if (pending.keyCode != keyCode) continue;
        std::set<int>& waiting = press ? pending.press : pending.release;
        // Nothing erased means this listener has already claimed this entry, so the search moves
        // on to a later note of the same key.
        if (waiting.erase(listener) > 0) {
            claimed = true;
            break;
        }
    }
    if (claimed) dropSettled(now);
    return claimed;
}

// Callers must hold mutex_, which cannot be locked again here.
void OwnKeyEvents::dropSettled(std::chrono::steady_clock::time_point now) {
    std::erase_if(pending_, [now](const Pending& pending) {
        return (pending.press.empty() && pending.release.empty()) || now - pending.notedAt > patience;
    });
}

}  // namespace platform::x11
