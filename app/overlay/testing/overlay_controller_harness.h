/*
 * Provides a test fixture that wires a real overlay controller to fakes held as members. The
 * controller creates its windows through factories, which hand over ownership and leave a plain
 * pointer behind for the test to inspect. The constructor fills the screen list and then calls
 * make(), which a test can call again for a fresh controller over the same fakes. Time moves when
 * a test calls advance().
 */
#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/overlay/testing/fake_overlay_window.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_accessibility.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/desktop/testing/fake_screen_capture.h"
#include "platform/desktop/testing/fake_workspace.h"

namespace velmar {

// An overlay controller over fakes: one 1440 x 900 screen (display 1) with a 25-point top panel,
// the pointer off every screen, manual time.
class OverlayControllerHarness : public ::testing::Test {
protected:
    // The id is optional so that a test can also describe a screen without a display number.
    static OverlayScreen screen(QRectF frame, QRectF visible, std::optional<std::uint32_t> id) {
        OverlayScreen s;
        s.frame = frame;
        s.visibleFrame = visible;
        s.displayID = id;
        return s;
    }
    static OverlayStyle floatingStyle() {
        OverlayStyle style;
        style.notch = false;
        return style;
    }
    // The notch setting keeps its default here, whereas floatingStyle() turns it off.
    static OverlayStyle notchStyle() {
        OverlayStyle style;
        style.opacity = 0.2;  // differs from the default, so that writing it applies it
        return style;
    }

    static OverlayToast makeToast(bool compact = false, bool sticky = false) {
        OverlayToast toast;
        toast.emoji = "🎙";
        toast.title = "Hotovo";
        toast.compact = compact;
        toast.sticky = sticky;
        return toast;
    }

    OverlayControllerHarness() {
        // Filled before make(), so the controller is built with a screen already in the list. The
        // visible height of 875 out of 900 leaves 25 points at the high end of y, which is the top
        // here: y grows upwards.
        screens.list = {screen({0, 0, 1440, 900}, {0, 0, 1440, 875}, 1)};
        make();
    }

    void make() {
        // The old controller goes first, so two controllers do not share the fakes. The pointers
        // are cleared between that and the new construction: earlier windows would otherwise leave
        // them dangling, and clearing them later would wipe what a factory had stored meanwhile.
        controller.reset();
        window = nullptr;
        tooltip = nullptr;
        controller = std::make_unique<OverlayController>(OverlayController::Services{
            .windowFactory = [this](OverlayModel&) {
                auto made = std::make_unique<FakeOverlayWindow>(scheduler);
                // The pointer stays valid after the return, since moving a unique_ptr does not
                // move the object. It lasts as long as the window's new owner keeps it.
                window = made.get();
                return made;
            },
            .tooltipFactory = [this] {
                auto made = std::make_unique<FakeTooltipWindow>();
                // Read when the factory runs: set tooltipSize before the tooltip is made, or
                // change tooltip->fittingSize afterwards.
                made->fittingSize = tooltipSize;
                tooltip = made.get();
                return made;
            },
            .screens = screens,
            .pointer = pointer,
            .pointerEvents = pointerEvents,
            .measurer = measurer,
            .pasteboard = pasteboard,
            .accessibility = ax,
            .workspace = workspace,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = mainQueue,
            .cursors = &cursors,
            .agents = &agents,
            .nowPlaying = &nowPlaying,
            .musicLevels = &musicLevels,
            .mirror = &mirror,
            .screenCapture = screenCapture,
            .fileRevealer = fileRevealer,
            .screenshotFolder = [this] { return screenshotFolder; },
        });
    }

    // The floating idle line shown, past the first tick.
    void showFloatingIdle() {
        // The style is set before the line is shown, so the first showing already uses it.
        controller->setStyle(floatingStyle());
        controller->showIdle();
        advance(0.2);
    }
    void showNotchIdle() {
        controller->setStyle(notchStyle());
        controller->showIdle();
        advance(0.2);
    }

    void advance(double seconds) { scheduler.advance(platform::durationFromSeconds(seconds)); }
    OverlayModel& model() { return controller->model(); }

    // Declared before the scheduler, which is constructed with it.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue mainQueue;
    FakeScreenList screens;
    FakePointerSource pointer;
    FakePointerEventMonitor pointerEvents;
    FakeContentMeasurer measurer;
    platform::FakePasteboard pasteboard;
    platform::FakeAccessibilityApi ax;
    platform::FakeWorkspace workspace;
    FakeCursorStack cursors;
    FakeAgentMonitoring agents;
    FakeNowPlayingWatching nowPlaying;
    FakeMusicLevelsFollowing musicLevels;
    FakeCameraMirrorControl mirror;
    // Shared with the controller's services; the fixture keeps its own handle to inspect or
    // prepare the fake.
    std::shared_ptr<platform::FakeScreenCapture> screenCapture = std::make_shared<platform::FakeScreenCapture>();
    std::shared_ptr<platform::FakeFileRevealer> fileRevealer = std::make_shared<platform::FakeFileRevealer>();
    // No folder until a test gives one: nothing is written by accident.
    std::filesystem::path screenshotFolder = "/nonexistent/screenshots";
    QSizeF tooltipSize{80, 24};
    // Null until the factory has run, and null again after make() until the new controller asks
    // for a window.
    FakeOverlayWindow* window = nullptr;
    FakeTooltipWindow* tooltip = nullptr;
    // Declared last and so destroyed first, while the fakes whose addresses it was given still
    // exist.
    std::unique_ptr<OverlayController> controller;
};

}  // namespace velmar
