/*
 * Plays a generated signal into the test session's pipe source and records what the tap reports
 * through a real capture session. Reports arrive on the queue while the test thread feeds the
 * signal, so both sides take the mutex to reach them. The signal's two halves give the two levels
 * to look for, and the time kept with each report shows the spacing.
 */
#include "app/companions/mirror/microphone_level_tap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace velmar::mirror {
namespace {

namespace pulsetest = platform::pulsetest;
using namespace std::chrono_literals;

// The level of the session's pipe source while a tone and then silence are played into it.
TEST(MicrophoneLevelTapDesktop, FollowsAToneAndSilenceOnThePipeSource) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    const int rate = std::stoi(pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE"));

    struct Report {
        std::chrono::steady_clock::time_point at;
        float level;
    };
    std::mutex mutex;
    std::vector<Report> reports;
    platform::SystemClock clock;
    // The callback below holds only the raw pointer; a shared one stored inside the tap would keep
    // it alive forever.
    auto tap = std::make_shared<MicrophoneLevelTap>(clock);
    // Called right after the tap took its reading, on the queue the tap runs on.
    tap->onLevel = [&, tap = tap.get()](float level) {
        std::lock_guard lock(mutex);
        reports.push_back({*tap->last(), level});
    };

    platform::SerialExecutor queue;
    auto connection = std::make_shared<platform::PulseConnection>("velmar-level-test");
    platform::PulseCaptureBackend backend(connection);
    const auto source = backend.device(pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
    ASSERT_TRUE(source);
    auto session = backend.makeSession();
    session->beginConfiguration();
    ASSERT_TRUE(session->makeInput(*source));
    session->addInput();
    platform::CaptureAudioSettings settings;
    settings.sampleRate = rate;
    session->makeOutput(settings, tap, queue);
    ASSERT_TRUE(session->canAddOutput());
    session->addOutput();
    session->commitConfiguration();
    session->startRunning();

    // 0.8 s of a 440 Hz tone at half of full scale (-9 dBFS: level 0.92), then 0.8 s of silence.
    std::vector<float> signal(static_cast<std::size_t>(rate) * 8 / 10);
    // A sine of amplitude 0.5 has a mean square of 0.125, or -9.03 dBFS, and (55 - 9.03) / 50 is
    // about 0.92.
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
    }
    const std::size_t toneEnd = signal.size();
    // The appended zeros are the silent half, as long as the tone.
    signal.resize(toneEnd * 2, 0.0f);
    {
        pulsetest::PipeSourceFeeder feeder(pulsetest::toInt16(signal), rate);
        while (!feeder.done()) std::this_thread::sleep_for(10ms);
    }
    // Leaves time for audio still on its way, so that the last report comes from the silence.
    std::this_thread::sleep_for(200ms);
    session->stopRunning();
    // Waits for an empty task behind the work already queued before the reports are read.
    queue.submit([] {}).get();

    std::lock_guard lock(mutex);
    ASSERT_GE(reports.size(), 10u);
    int loud = 0;
    for (const auto& report : reports) {
        // A tolerance of 0.03 in level is 1.5 dB.
        if (std::abs(report.level - 0.92f) < 0.03f) ++loud;
    }
    EXPECT_GE(loud, 5) << "the tone reads near -9 dBFS";
    EXPECT_EQ(reports.back().level, 0.0f) << "silence reads as 0";
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // Strictly greater, because the tap also turns away a buffer exactly 30 ms after the last.
        EXPECT_GT(reports[i].at - reports[i - 1].at, MicrophoneLevelTap::interval) << "at most one report per 30 ms";
    }
}

}  // namespace
}  // namespace velmar::mirror
