/*
 * Plays the shipped cue over a real PulseAudio connection and counts the playback starts seen by a
 * separate watcher. The watcher is subscribed before the first play, so that neither start is
 * missed.
 */
#include "app/controller/sound_feedback.h"

#include <gtest/gtest.h>

#include "platform/desktop/pulse/pulse_sound_player.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace velmar {
namespace {

TEST(SoundFeedbackDesktop, ShippedCuePlaysTwiceInARow) {
    if (auto missing = platform::pulsetest::missingSession()) {
        FAIL() << *missing;
    }
    platform::pulsetest::PlaybackWatcher watcher;
    ASSERT_TRUE(watcher.subscribed());

    SoundFeedback feedback(std::make_shared<platform::PulseSoundPlayer>(
        std::make_shared<platform::PulseConnection>("velmar-test")));
    feedback.play(SoundFeedback::Cue::start);
    feedback.play(SoundFeedback::Cue::start);

    EXPECT_EQ(watcher.waitForStarts(2), 2);
}

}  // namespace
}  // namespace velmar
