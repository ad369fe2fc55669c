/*
 * Drives CameraMirror through a fake session, with a manual queue and scheduler, so that each
 * stage of an opening can be held and looked at. open() leaves a task on the queue, draining it
 * reaches the fake session, and the test then answers the access prompt or the configuration when
 * it chooses. The panel and the mirror's callbacks write into one log, which shows their order;
 * session calls are kept in a separate list.
 */
#include "app/companions/mirror/camera_mirror.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "app/companions/mirror/testing/fake_mirror_capture_session.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Phase = CameraMirror::Phase;
using Calls = std::vector<std::string>;

// The panel, recording into the same log as the mirror's callbacks.
class RecordingPanel final : public MirrorPanel {
public:
    // Both references must outlive the panel. The mirror owns the panel, and the fixture declares
    // the log before the mirror.
    RecordingPanel(CameraMirror& mirror, Calls& log) : mirror_(mirror), log_(log) {}
    void show(QRectF anchor, OverlayPlacement) override {
        log_.push_back("show " + std::to_string(int(anchor.x())));
        // Unfolds at once instead of on the next turn, so shown() is already true when open()
        // returns.
        mirror_.setShown(true);
    }
    void removeClickMonitors() override { log_.push_back("removeClickMonitors"); }
    void orderOut() override { log_.push_back("orderOut"); }
    void relayout() override { log_.push_back("relayout"); }

private:
    CameraMirror& mirror_;
    Calls& log_;
};

// The log, the clock, the scheduler and the queue are declared before the mirror and so outlive
// it. This matters for the log in particular: the mirror's destructor calls removeClickMonitors(),
// which still writes to it.
struct MirrorFixture : ::testing::Test {
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue mainQueue;
    testing::FakeMirrorCaptureSession* session = nullptr;
    Calls log;
    int panelsMade = 0;
    std::unique_ptr<CameraMirror> mirror;

    void SetUp() override {
        auto fake = std::make_unique<testing::FakeMirrorCaptureSession>();
        // The raw pointer is taken before the fake moves into the mirror. It is good for as long
        // as that mirror lives, and a repeated SetUp() replaces both.
        session = fake.get();
        // The first name has letters outside ASCII, so the name check also covers the conversion
        // from UTF-8 to QString.
        session->microphones = {{"mic-a", "Vestavěný mikrofon"}, {"mic-b", "USB Microphone"}};
        mirror = std::make_unique<CameraMirror>(CameraMirror::Services{
            clock, scheduler, mainQueue, std::move(fake), [this](CameraMirror& m) -> std::unique_ptr<MirrorPanel> {
                ++panelsMade;
                return std::make_unique<RecordingPanel>(m, log);
            }});
        mirror->onOpenChange = [this](bool open) { log.push_back(open ? "open true" : "open false"); };
        mirror->onPickMic = [this](std::string uid) { log.push_back("pick " + uid); };
    }

    void open(std::string micUID = "") {
        mirror->open(
            [this] {
                log.push_back("anchor");
                return QRectF(100, 20, 200, 40);
            },
            OverlayPlacement::bottomCenter, std::move(micUID));
    }

    // Records each phase the mirror publishes.
    std::vector<QString> phases;
    // Records from the moment it is called, so a test calls it before open() to catch the first
    // phase.
    void watchPhases() {
        QObject::connect(mirror.get(), &CameraMirror::phaseChanged, mirror.get(),
                         [this] { phases.push_back(mirror->phaseName()); });
    }
};

TEST_F(MirrorFixture, GoesLiveThroughStartingBesideTheOverlay) {
    watchPhases();
    open();
    // The callback comes before the panel, the panel before any camera work.
    EXPECT_EQ(log, (Calls{"open true", "anchor", "show 100"}));
    EXPECT_EQ(mirror->phase(), Phase::starting);
    // The start-up is still a task on the queue; the session hears nothing until the drain below.
    EXPECT_TRUE(session->calls.empty());

    mainQueue.drain();
    ASSERT_TRUE(session->pendingConfiguration);
    EXPECT_EQ(session->pendingConfiguration->video.id, "cam-0");
    ASSERT_TRUE(session->pendingConfiguration->mic);
    EXPECT_EQ(session->pendingConfiguration->mic->uniqueID, "mic-a");  // the default without a preference
    EXPECT_EQ(mirror->micName(), "Vestavěný mikrofon");
    EXPECT_EQ(mirror->micUID(), "mic-a");
    // Configuring has been asked for but not answered, so the microphone is known while the phase
    // has not moved on.
    EXPECT_EQ(mirror->phase(), Phase::starting);

    session->finishConfiguration(true);
    EXPECT_EQ(phases, (std::vector<QString>{"starting", "live"}));
    EXPECT_EQ(panelsMade, 1);
}

TEST_F(MirrorFixture, EmbeddedRevealsTheNotchFirstAndStartsAfterTheDelay) {
    mirror->setEmbedded(true);
    watchPhases();
    open();
    EXPECT_EQ(log, (Calls{"open true"}));  // no panel, no anchor asked
    EXPECT_EQ(mirror->phase(), Phase::revealing);

    mainQueue.drain();
    // 419 ms and then 1 ms add up to revealDelay, 420 ms, so the camera starts neither earlier nor
    // later than the delay says.
    scheduler.advance(419ms);
    EXPECT_EQ(mirror->phase(), Phase::revealing);
    EXPECT_TRUE(session->calls.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(mirror->phase(), Phase::starting);
    ASSERT_TRUE(session->pendingConfiguration);
    session->finishConfiguration(true);
    EXPECT_EQ(phases, (std::vector<QString>{"revealing", "starting", "live"}));
    EXPECT_EQ(panelsMade, 0);
    EXPECT_EQ(mirror->existingPanel(), nullptr);
}

TEST_F(MirrorFixture, ClosingWhileRevealingKeepsTheDelayedStartFromActing) {
    mirror->setEmbedded(true);
    open();
    mainQueue.drain();
    mirror->close();
    // Well past the 420 ms, so the delayed step does run; it carries generation 1 while the close
    // has made it 2.
    scheduler.advance(1s);
    EXPECT_EQ(mirror->phase(), Phase::closed);
    // The one call comes from close() itself. A "configure" here would mean that the camera was
    // started for a closed mirror.
    EXPECT_EQ(session->calls, (Calls{"stopSession"}));
}

TEST_F(MirrorFixture, OpenWhileOpenAndCloseWhileClosedDoNothing) {
    mirror->close();
    EXPECT_TRUE(log.empty());
    // Closing a closed mirror must not raise the generation or schedule an order-out, as either
    // could interfere with a later opening.
    EXPECT_EQ(mirror->generation(), 0);
    EXPECT_TRUE(session->calls.empty());
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    open();
    mainQueue.drain();
    session->finishConfiguration(true);
    // Gives the level a value other than its start value, so that a second open() which reset
    // anything would be seen.
    mirror->tap().onLevel(0.5f);
    mainQueue.drain();
    log.clear();
    const int generation = mirror->generation();
    open();
    mainQueue.drain();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(mirror->generation(), generation);
    EXPECT_EQ(mirror->phase(), Phase::live);
    EXPECT_DOUBLE_EQ(mirror->level(), 0.5);
    EXPECT_EQ(session->calls, (Calls{"configure"}));
}

TEST_F(MirrorFixture, CamerasThatCannotGoLive) {
    struct Case {
        const char* name;
        mirror::CameraAuthorization authorization;
        bool answer;  // to the prompt, when one is shown
        bool camera;
        bool running;
        Phase expected;
        Calls calls;
    };
    // In the refused rows the camera exists and would run, so the authorization alone decides the
    // result. In the last two rows access is granted, and one step after it fails: finding a
    // camera, then running it.
    const std::vector<Case> cases{
        {"denied", mirror::CameraAuthorization::denied, false, true, true, Phase::denied, {}},
        {"restricted", mirror::CameraAuthorization::restricted, false, true, true, Phase::denied, {}},
        {"refused at the prompt", mirror::CameraAuthorization::notDetermined, false, true, true, Phase::denied,
         {"requestCameraAccess"}},
        {"granted at the prompt", mirror::CameraAuthorization::notDetermined, true, true, true, Phase::live,
         {"requestCameraAccess", "configure"}},
        {"no camera", mirror::CameraAuthorization::authorized, true, false, true, Phase::noCamera, {}},
        {"camera does not run", mirror::CameraAuthorization::authorized, true, true, false, Phase::noCamera,
         {"configure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes a new mirror and session for each case. The queue, the scheduler and the log are
        // shared, so order-outs left by earlier cases stay scheduled, but their mirrors are gone
        // and they do nothing.
        SetUp();
        session->authorization = c.authorization;
        if (!c.camera) session->camera.reset();
        open();
        mainQueue.drain();
        // Just the steps that a case really reaches are answered; the list of calls then shows
        // where it stopped.
        if (session->pendingAccess) session->answerAccess(c.answer);
        if (session->pendingConfiguration) session->finishConfiguration(c.running);
        EXPECT_EQ(mirror->phase(), c.expected);
        EXPECT_EQ(session->calls, c.calls);
        // Only closing leaves a failure.
        open();
        EXPECT_EQ(mirror->phase(), c.expected);
        mirror->close();
        EXPECT_EQ(mirror->phase(), Phase::closed);
    }
}

TEST_F(MirrorFixture, ClosingDuringThePromptStartsNothingWhenAccessIsGrantedLater) {
    session->authorization = mirror::CameraAuthorization::notDetermined;
    open();
    mainQueue.drain();
    ASSERT_TRUE(session->pendingAccess);
    mirror->close();
    // Access is granted to generation 1 while the close has made it 2, so the start-up ends before
    // it looks for a camera: no "configure" follows.
    session->answerAccess(true);
    EXPECT_EQ(mirror->phase(), Phase::closed);
    EXPECT_EQ(session->calls, (Calls{"requestCameraAccess", "stopSession"}));

    // A refusal after closing leaves it closed too.
    open();
    mainQueue.drain();
    mirror->close();
    // The refusal takes its own branch with its own generation check, so it needs its own test;
    // without that check the phase would become "denied".
    session->answerAccess(false);
    EXPECT_EQ(mirror->phase(), Phase::closed);
}

TEST_F(MirrorFixture, AConfigurationThatFinishesAfterCloseTearsTheSessionDown) {
    open();
    mainQueue.drain();
    mirror->close();
    // Drops the stopSession of close(), so the one found below can come only from the late
    // configuration.
    session->calls.clear();
    session->finishConfiguration(true);
    EXPECT_EQ(mirror->phase(), Phase::closed);
    EXPECT_EQ(session->calls, (Calls{"stopSession"}));

    // Closed and opened again: the old start-up neither publishes nor disturbs the new one.
    open();
    mainQueue.drain();
    // Takes the first answer out of the fake, which makes room for the second opening's
    // configuration and lets the two be answered in either order.
    auto first = std::move(*session->pendingConfiguration);
    session->pendingConfiguration.reset();
    mirror->close();
    open();
    mainQueue.drain();
    session->calls.clear();
    // This answer belongs to generation 3, and the mirror is at 5 after another close and open. It
    // therefore does not publish "live", and the phase stays with the new start-up.
    first.running(true);
    EXPECT_EQ(mirror->phase(), Phase::starting);
    EXPECT_EQ(session->calls, (Calls{"stopSession"}));
    session->finishConfiguration(true);
    EXPECT_EQ(mirror->phase(), Phase::live);
}

TEST_F(MirrorFixture, TheMicrophoneOfTheSession) {
    struct Case {
        const char* name;
        bool authorized;
        std::string preferred;
        std::vector<platform::CaptureDevice> microphones;
        QString micUID;
    };
    const std::vector<platform::CaptureDevice> two{{"mic-a", "A"}, {"mic-b", "B"}};
    // "mic-x" is not in the list, so the lookup fails and the default, mic-a, is used. Without
    // permission the list is not consulted at all, so the mirror has no microphone although two
    // exist.
    const std::vector<Case> cases{
        {"the preferred one", true, "mic-b", two, "mic-b"},
        {"a preferred one that has gone: the default", true, "mic-x", two, "mic-a"},
        {"no preference: the default", true, "", two, "mic-a"},
        {"no microphone at all", true, "mic-b", {}, ""},
        {"no permission", false, "mic-b", two, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        session->micAuthorized = c.authorized;
        session->microphones = c.microphones;
        open(c.preferred);
        mainQueue.drain();
        ASSERT_TRUE(session->pendingConfiguration);
        // The session must be given no microphone exactly when the mirror shows none; otherwise
        // the chooser and the capture would disagree.
        EXPECT_EQ(session->pendingConfiguration->mic.has_value(), !c.micUID.isEmpty());
        session->finishConfiguration(true);
        // Without a microphone the picture still goes live, silent.
        EXPECT_EQ(mirror->phase(), Phase::live);
        EXPECT_EQ(mirror->micUID(), c.micUID);
        EXPECT_EQ(mirror->micName().isEmpty(), c.micUID.isEmpty());
        EXPECT_DOUBLE_EQ(mirror->level(), 0);
    }
}

TEST_F(MirrorFixture, PickingAMicrophone) {
    open();
    mainQueue.drain();
    session->finishConfiguration(true);
    // A level other than 0 makes it visible which of the picks below reset it.
    mirror->tap().onLevel(0.75f);
    mainQueue.drain();
    log.clear();
    QSignalSpy phaseSpy(mirror.get(), &CameraMirror::phaseChanged);

    // The one in use: nothing at all.
    mirror->pickMic("mic-a");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(session->swaps.empty());
    EXPECT_DOUBLE_EQ(mirror->level(), 0.75);

    // One that has gone since the menu opened: nothing either (the default is not put in its place).
    mirror->pickMic("mic-gone");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(mirror->micUID(), "mic-a");

    // Without permission: nothing.
    session->micAuthorized = false;
    // mic-b exists and is not in use, so the missing permission is the one thing that stops this
    // pick.
    mirror->pickMic("mic-b");
    EXPECT_TRUE(log.empty());
    session->micAuthorized = true;

    mirror->pickMic("mic-b");
    // The owner is told of the pick once, after three attempts that changed nothing.
    EXPECT_EQ(log, (Calls{"pick mic-b"}));
    EXPECT_EQ(mirror->micUID(), "mic-b");
    EXPECT_EQ(mirror->micName(), "USB Microphone");
    EXPECT_DOUBLE_EQ(mirror->level(), 0);
    ASSERT_EQ(session->swaps.size(), 1u);
    EXPECT_EQ(session->swaps[0].uniqueID, "mic-b");
    EXPECT_EQ(mirror->phase(), Phase::live);
    // The swap happens inside the running session: no phase signal, so the picture does not go
    // back through "starting".
    EXPECT_EQ(phaseSpy.count(), 0);
}

TEST_F(MirrorFixture, LevelsReachTheMainThreadOneTaskEachAndCloseSilencesThem) {
    open();
    mainQueue.drain();
    session->finishConfiguration(true);
    mirror->tap().onLevel(0.25f);
    mirror->tap().onLevel(0.5f);
    EXPECT_DOUBLE_EQ(mirror->level(), 0);  // not until the main thread runs them
    // Two reports make two tasks; they are not merged into the latest value.
    EXPECT_EQ(mainQueue.pendingCount(), 2u);
    QSignalSpy levelSpy(mirror.get(), &CameraMirror::levelChanged);
    mainQueue.drain();
    // The reports are applied in order, first 0.25 and then 0.5. Each differs from the value
    // before it, so each gives a signal.
    EXPECT_EQ(levelSpy.count(), 2);
    EXPECT_DOUBLE_EQ(mirror->level(), 0.5);
    mirror->close();
    EXPECT_DOUBLE_EQ(mirror->level(), 0);
}

TEST_F(MirrorFixture, ClosingFoldsThePanelAndOrdersItOutLater) {
    open();
    mainQueue.drain();
    session->finishConfiguration(true);
    EXPECT_TRUE(mirror->shown());
    log.clear();
    QSignalSpy shownSpy(mirror.get(), &CameraMirror::shownChanged);

    mirror->close();
    // The callback is told first, then the monitors go. The panel is not ordered out yet, since
    // its content still has to fold.
    EXPECT_EQ(log, (Calls{"open false", "removeClickMonitors"}));
    EXPECT_EQ(session->calls.back(), "stopSession");
    EXPECT_FALSE(mirror->shown());
    EXPECT_EQ(shownSpy.count(), 1);
    // 299 ms and then 1 ms make up orderOutDelay, 300 ms.
    scheduler.advance(299ms);
    EXPECT_EQ(log.back(), "removeClickMonitors");
    scheduler.advance(1ms);
    EXPECT_EQ(log.back(), "orderOut");

    // Reopened within the delay: the pending order-out is skipped and the same panel is used.
    log.clear();
    open();
    mirror->close();
    open();
    // Long enough for the skipped order-out to have come due: it was scheduled at generation 4,
    // and the last open made it 5, so no "orderOut" ends the log.
    scheduler.advance(1s);
    EXPECT_EQ(log, (Calls{"open true", "anchor", "show 100", "open false", "removeClickMonitors", "open true", "anchor",
                          "show 100"}));
    EXPECT_EQ(panelsMade, 1);

    mirror->relayout();
    EXPECT_EQ(log.back(), "relayout");
}

TEST_F(MirrorFixture, RelayoutBeforeAnyPanelDoesNothing) {
    // The panel is made by the first opening that is not embedded; until then there is nothing to
    // move and none is made for this call.
    mirror->relayout();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(panelsMade, 0);
}

TEST_F(MirrorFixture, PicturesShowWhileOpenAndNotAfterClose) {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    session->deliverFrame(picture);
    EXPECT_TRUE(mirror->frame().isNull());  // closed: a late picture of an earlier open

    open();
    mainQueue.drain();
    session->finishConfiguration(true);
    QSignalSpy frameSpy(mirror.get(), &CameraMirror::frameChanged);
    session->deliverFrame(picture);
    // One picture gives one signal, and the frame keeps the picture's own size.
    EXPECT_EQ(frameSpy.count(), 1);
    EXPECT_EQ(mirror->frame().size(), QSize(4, 3));

    mirror->close();
    EXPECT_TRUE(mirror->frame().isNull());
    // The session's callback is still connected after a close; the phase check is what turns the
    // picture away.
    session->deliverFrame(picture);
    EXPECT_TRUE(mirror->frame().isNull());
}

TEST_F(MirrorFixture, PublishesTheMicrophonesAndThePhaseNames) {
    QSignalSpy micsSpy(mirror.get(), &CameraMirror::micsChanged);
    mirror->setMics({{1, "mic-a", "A", false}, {2, "mic-b", "B", false}});
    // An equal list, built anew, must not signal again: devices are compared by value, so the
    // views do not rebuild the chooser for nothing.
    mirror->setMics({{1, "mic-a", "A", false}, {2, "mic-b", "B", false}});
    EXPECT_EQ(micsSpy.count(), 1);
    // Read through the Qt property by name, the way QML reads it, which also covers the conversion
    // to maps with "uid" and "name".
    const QVariantList list = mirror->property("mics").toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toMap().value("uid").toString(), "mic-b");
    EXPECT_EQ(list[1].toMap().value("name").toString(), "B");

    // QML sees the phases as these strings, so a renamed one would break a view without any
    // compile error.
    const std::vector<std::pair<Phase, const char*>> names{{Phase::closed, "closed"},     {Phase::revealing, "revealing"},
                                                           {Phase::starting, "starting"}, {Phase::live, "live"},
                                                           {Phase::denied, "denied"},     {Phase::noCamera, "noCamera"}};
    for (const auto& [phase, name] : names) EXPECT_EQ(CameraMirror::nameOf(phase), name);
}

}  // namespace
}  // namespace velmar
