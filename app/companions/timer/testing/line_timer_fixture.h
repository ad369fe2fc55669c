/*
 * Builds a LineTimer whose services are fakes, so that a test controls time, the main queue,
 * screens, sound and storage. Call make() first, then move time with advance(); callbacks append
 * words to one log, which is also handed to the fake panels, so the order between the two can be
 * checked.
 */
#pragma once

// Header-only: the library glob takes every .cpp.

#include <memory>
#include <string>
#include <vector>

#include <QRectF>

#include "app/companions/testing/fake_companion_panel.h"
#include "app/companions/timer/line_timer.h"
#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/settings/testing/recording_defaults.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_looping_sound_player.h"
#include "platform/desktop/testing/fake_media_players.h"
#include "platform/desktop/testing/fake_output_volume.h"
#include "tests/support/temp_dir.h"

namespace velmar::timertest {

using FakeTimerPanel = companiontest::FakeCompanionPanel<LineTimerPanelWindow>;

// Lets a screen be written as one expression, leaving the other fields at their defaults.
inline OverlayScreen screen(QRectF frame, QRectF visibleFrame) {
    OverlayScreen made;
    made.frame = frame;
    made.visibleFrame = visibleFrame;
    return made;
}

// A line timer over fakes and a manual clock; `log` gets every callback and panel call.
struct LineTimerFixture {
    settingstest::RecordingDefaults defaults;
    platform::ManualClock clock;
    // Members are built in declaration order, so the clock has to stand above the scheduler that
    // uses it.
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue mainQueue;
    platform::FakeMediaPlayers players;
    platform::FakeOutputVolume output;
    platform::FakeLoopingSoundPlayer sounds;
    FakeScreenList screens;
    FakePointerSource pointer;
    FakePointerEventMonitor pointerEvents;
    testsupport::TempDir folder;
    std::filesystem::path ringtone = folder.path() / "alarm-clock-elapsed.oga";
    std::filesystem::path fallback = folder.path() / "bell.oga";
    std::vector<std::filesystem::path> soundFiles{ringtone, fallback};
    std::vector<std::string> log;
    // Not owned: points at the panel made last and is null until the timer asks for one.
    FakeTimerPanel* panel = nullptr;
    int panelsMade = 0;
    // Declared last so that it is destroyed first, while the services and the log its callbacks
    // write to still exist.
    std::unique_ptr<LineTimer> timer;

    LineTimerFixture() {
        testsupport::writeFile(ringtone, "ring");
        testsupport::writeFile(fallback, "ding");
        screens.list.push_back(screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 772)));
    }

    LineTimer& make() {
        // A second call replaces the timer, so references from an earlier call dangle; the log and
        // panelsMade carry on.
        timer = std::make_unique<LineTimer>(LineTimer::Services{
            defaults, clock, scheduler, mainQueue, LineTimerAlarm::Services{players, output, sounds, soundFiles},
            [this](LineTimer&) {
                ++panelsMade;
                auto made = std::make_unique<FakeTimerPanel>(log);
                panel = made.get();
                return made;
            },
            screens, pointer, pointerEvents});
        timer->onOpenChange = [this](bool open) { log.push_back(open ? "opened" : "closed"); };
        // The callback carries no state, so the log records what isRunning() says at that moment.
        timer->onRunningChange = [this] { log.push_back(timer->isRunning() ? "running" : "idle"); };
        timer->onFinished = [this] { log.push_back("finished"); };
        timer->onAlarmChange = [this](bool ringing) { log.push_back(ringing ? "ringing" : "silent"); };
        return *timer;
    }

    void advance(double seconds) {
        // Fractions of a nanosecond are cut off; 0.5 becomes 500,000,000 ns. This does not drain
        // mainQueue, which tests do themselves.
        scheduler.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }

    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry ? 1 : 0;
        return n;
    }
};

}  // namespace velmar::timertest
