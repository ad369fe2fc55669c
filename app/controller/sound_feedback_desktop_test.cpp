#include "app/controller/sound_feedback.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <thread>

#include "platform/desktop/pulse_sound_player.h"
#include "platform/desktop/testing/pulse_test_session.h"

namespace velmar {
namespace {

TEST(SoundFeedbackDesktop, ShippedCuePlaysTwiceInARow) {
    if (auto missing = platform::pulsetest::missingSession()) {
        FAIL() << *missing;
    }
    platform::PulseConnection watcher("velmar-test-watcher");
    std::atomic<int> streams{0};
    ASSERT_TRUE(watcher.addSubscriber(PA_SUBSCRIPTION_MASK_SINK_INPUT, [&streams](std::uint32_t type, std::uint32_t) {
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW) {
            ++streams;
        }
    }));

    SoundFeedback feedback(std::make_shared<platform::PulseSoundPlayer>(
        std::make_shared<platform::PulseConnection>("velmar-test")));
    feedback.play(SoundFeedback::Cue::start);
    feedback.play(SoundFeedback::Cue::start);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (streams < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(streams, 2);
}

}  // namespace
}  // namespace velmar
