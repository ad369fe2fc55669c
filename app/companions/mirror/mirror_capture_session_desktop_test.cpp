/*
 * Runs the Qt capture session, and the camera mirror on top of it, against a live sound server on
 * a machine without a camera. The fixture builds the session from real backends that share one
 * server connection. The session works on its own queue, so a test learns of results in two ways.
 * Callbacks and phase changes come through the main queue and need processUntil to turn the event
 * loop, while contents() blocks until the work queued before it has run and needs no events.
 */
#include "app/companions/mirror/mirror_capture_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>

#include "app/companions/mirror/camera_mirror.h"
#include "app/companions/mirror/microphone_level_tap.h"
#include "app/support/qt_main_queue.h"
#include "app/support/testing/qml_view_harness.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_microphone_access.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace velmar::mirror {
namespace {

namespace pulsetest = platform::pulsetest;
using namespace std::chrono_literals;

// Runs the main thread's events until `done` or a few seconds have passed.
template <class F>
bool processUntil(F done) {
    // The 8 seconds exceed the 4 that the session gives a camera to start, so a slow start would
    // still report within the wait.
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more, so a condition met by the last pass of events counts even when the deadline
    // has passed.
    return done();
}

// This machine has no camera: these are the real backend's ways of finding none and of
// refusing one that is not there.
struct CaptureSessionDesktop : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // server and its variables being there.
        if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    }

    // Declared first, so the application object exists before the other members and outlives them.
    testing::OffscreenGuiApplication app;
    std::shared_ptr<platform::PulseConnection> pulse = std::make_shared<platform::PulseConnection>("velmar-mirror-test");
    QtMainQueue mainQueue;
    platform::SystemClock clock;

    std::unique_ptr<QtMirrorCaptureSession> makeSession() {
        // The session keeps a reference to `mainQueue`, so it must go before the fixture does; the
        // tests hold it in locals.
        return std::make_unique<QtMirrorCaptureSession>(std::make_shared<platform::PulseCaptureBackend>(pulse),
                                                        std::make_shared<platform::PulseMicrophoneAccess>(pulse),
                                                        mainQueue);
    }
};

TEST_F(CaptureSessionDesktop, FindsTheMicrophonesButNoCamera) {
    auto session = makeSession();
    EXPECT_FALSE(session->defaultCamera());
    EXPECT_EQ(session->cameraAuthorization(), CameraAuthorization::authorized);
    EXPECT_TRUE(session->microphoneAuthorized());
    const std::string pipe = pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME");
    const auto mic = session->microphone(pipe);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->uniqueID, pipe);
    // An unknown id gives an empty optional, not the default microphone.
    EXPECT_FALSE(session->microphone("velmar-no-such-source"));
    const auto fallback = session->defaultMicrophone();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->uniqueID, pipe);
}

TEST_F(CaptureSessionDesktop, ACameraThatIsNotThereKeepsTheMicrophoneButNeverStarts) {
    auto session = makeSession();
    const auto mic = session->microphone(pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
    ASSERT_TRUE(mic);
    auto tap = std::make_shared<MicrophoneLevelTap>(clock);
    std::optional<bool> running;
    // No listed device has this id, so addCamera gives false and start is skipped. The microphone
    // is attached all the same, and the callback gets false.
    session->configure(VideoDevice{"/dev/video-velmar-none", "Nic"}, mic, tap, [&](bool runs) { running = runs; });
    ASSERT_TRUE(processUntil([&] { return running.has_value(); }));
    EXPECT_FALSE(*running);
    using Contents = QtMirrorCaptureSession::Contents;
    // The order is video, microphone, level output, running. The parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(session->contents(), (Contents{false, true, true, false}));

    // A swap replaces the microphone only; without a camera the session still does not run.
    session->swapMic(*mic, tap);
    EXPECT_EQ(session->contents(), (Contents{false, true, true, false}));
    // A microphone that has gone leaves the session without sound.
    session->swapMic(platform::CaptureDevice{"velmar-no-such-source", "Nic"}, tap);
    // swapMic clears both sound flags before it attaches, and attachMic returns before setting
    // them when no input can be made.
    EXPECT_EQ(session->contents(), (Contents{false, false, false, false}));

    // Every configuration starts empty: without a microphone there is no level output.
    running.reset();
    session->configure(VideoDevice{"/dev/video-velmar-none", "Nic"}, std::nullopt, tap, [&](bool runs) { running = runs; });
    ASSERT_TRUE(processUntil([&] { return running.has_value(); }));
    EXPECT_EQ(session->contents(), (Contents{false, false, false, false}));

    session->configure(VideoDevice{"/dev/video-velmar-none", "Nic"}, mic, tap, [](bool) {});
    // Queued right behind configure without waiting: the serial queue runs both in order, so
    // contents() sees the emptied session.
    session->stopSession();
    EXPECT_EQ(session->contents(), (Contents{}));
}

TEST_F(CaptureSessionDesktop, TheMirrorOpensIntoNoCamera) {
    QtScheduler scheduler;
    CameraMirror mirror(CameraMirror::Services{clock, scheduler, mainQueue, makeSession(), {}});
    std::vector<bool> openChanges;
    mirror.onOpenChange = [&](bool open) { openChanges.push_back(open); };
    mirror.open([] { return QRectF(0, 0, 100, 30); }, OverlayPlacement::bottomCenter, "");
    EXPECT_EQ(mirror.phase(), CameraMirror::Phase::starting);
    ASSERT_TRUE(processUntil([&] { return mirror.phase() != CameraMirror::Phase::starting; }));
    EXPECT_EQ(mirror.phase(), CameraMirror::Phase::noCamera);
    EXPECT_EQ(mirror.phaseName(), "noCamera");
    EXPECT_TRUE(mirror.micName().isEmpty());  // no camera: the session was never configured
    mirror.close();
    EXPECT_EQ(mirror.phase(), CameraMirror::Phase::closed);
    // Ending up without a camera still counts as open: only open() and close() report a change,
    // not the step from starting to noCamera.
    EXPECT_EQ(openChanges, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace velmar::mirror
