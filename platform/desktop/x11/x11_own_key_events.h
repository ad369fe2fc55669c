#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

namespace platform::x11 {

// The keys this process sends through XTest for its own purposes (the masking key, the Escape
// that closes a menu). The keyboard listeners of the process see them arrive from the XTest
// device like any other key; they ask here and leave them out, so that the application never
// takes them for the user's typing, a cancel or a shortcut. Each key sent is claimed at most once
// per listener, and only by listeners that were listening when it was noted, so a real key of the
// same code (from a keyboard, or typed by another XTest client later) still counts. Thread-safe.
class OwnKeyEvents {
public:
    // How long a noted key waits to be seen before it is forgotten.
    static constexpr std::chrono::seconds patience{30};

    static OwnKeyEvents& shared();

    // A listener, from now on expected to see every key noted. Add it before its connection
    // selects key events, so that nothing it sees can be missing here.
    int addListener();
    void removeListener(int listener);

    // Before sending: one press and one release of the X key code `keyCode`.
    void note(unsigned keyCode);

    // Whether a press (or release) of `keyCode` from an XTest device, seen by `listener`, is one
    // of ours; it is then claimed for that listener.
    bool claim(int listener, unsigned keyCode, bool press);

private:
    struct Pending {
        unsigned keyCode = 0;
        std::chrono::steady_clock::time_point notedAt;
        // The listeners that have not seen its press, and its release, yet.
        std::set<int> press;
        std::set<int> release;
    };
    void dropSettled(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    int nextListener_ = 1;
    std::set<int> listeners_;
    std::deque<Pending> pending_;
};

}  // namespace platform::x11
