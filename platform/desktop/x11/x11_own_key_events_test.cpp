#include "platform/desktop/x11/x11_own_key_events.h"

#include <gtest/gtest.h>

namespace platform::x11 {
namespace {

TEST(OwnKeyEventsTest, EachKeySentIsClaimedOncePerListenerThatWasListening) {
    OwnKeyEvents events;
    const int first = events.addListener();
    const int second = events.addListener();
    events.note(248);
    const int late = events.addListener();

    // Not ours: another code, or a listener that came after the key was sent.
    EXPECT_FALSE(events.claim(first, 247, true));
    EXPECT_FALSE(events.claim(late, 248, true));

    EXPECT_TRUE(events.claim(first, 248, true));
    EXPECT_TRUE(events.claim(first, 248, false));
    // The same code again is a real key for this listener now.
    EXPECT_FALSE(events.claim(first, 248, true));
    EXPECT_FALSE(events.claim(first, 248, false));

    // The other listener still has both of its own.
    EXPECT_TRUE(events.claim(second, 248, false));
    EXPECT_TRUE(events.claim(second, 248, true));
    EXPECT_FALSE(events.claim(second, 248, true));
}

TEST(OwnKeyEventsTest, KeysSentTwiceAreClaimedTwiceAndAGoneListenerWaitsForNothing) {
    OwnKeyEvents events;
    const int listener = events.addListener();
    const int leaving = events.addListener();
    events.note(9);
    events.note(9);
    EXPECT_TRUE(events.claim(listener, 9, true));
    EXPECT_TRUE(events.claim(listener, 9, false));
    EXPECT_TRUE(events.claim(listener, 9, true));
    EXPECT_TRUE(events.claim(listener, 9, false));
    EXPECT_FALSE(events.claim(listener, 9, true));
    events.removeListener(leaving);
    EXPECT_FALSE(events.claim(leaving, 9, true));

    // Sent while nobody listens: nothing to claim later.
    events.removeListener(listener);
    events.note(9);
    const int next = events.addListener();
    EXPECT_FALSE(events.claim(next, 9, true));
}

}  // namespace
}  // namespace platform::x11
