// The camera mirror's card over a scripted mirror, on the manual animation clock: the stage in
// each phase, the reveal from the overlay's side, the level capsule, the microphone chooser and
// its menu, and the picture as the panel's handle.
#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/companions/companions_qml_types.h"
#include "app/companions/mirror/mirror_view_objects.h"
#include "app/companions/mirror/camera_mirror.h"
#include "app/companions/mirror/mirror_panel.h"
#include "app/companions/mirror/testing/fake_mirror_capture_session.h"
#include "app/companions/mirror/testing/mirror_panel_fixture.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_system_settings.h"

namespace velmar::companions {
namespace {

using velmar::testing::QmlViewHarness;

// A picture whose left half is red and right half blue, as the session hands it over.
QImage testPicture() {
    // The two colours let a single pixel tell cropping, mirroring and a stale picture apart. At
    // 16:9 the picture is wider than the 350 by 218 stage, so filling the stage cuts its left and
    // right sides, not its top and bottom.
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 320, 360, QColor(220, 30, 30));
    painter.fillRect(320, 0, 320, 360, QColor(30, 30, 220));
    return image;
}

// Searches depth first through the visual children, the item itself included, and returns null
// when nothing matches. The microphone menu is a window of its own, so its entries are looked up
// from that window's contentItem.
QQuickItem* findBelow(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findBelow(child, name)) return found;
    return nullptr;
}

// A camera mirror over a capture session the test plays, with its panel beside the overlay over a
// window in memory; the card is loaded on its own as the panel would show it.
class MirrorViewTest : public ::testing::Test {
protected:
    MirrorViewTest() {
        // The types have to be registered before load() creates the QML that uses them. The same
        // three uids are then given to the session and to the mirror: the mirror's list decides
        // what the chip and menu offer, while the session looks a uid up in its own list.
        registerCompanionsQmlTypes();
        screens.list.push_back(mirrortest::screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 772)));
        session.microphones = {{"builtin", "Interní mikrofon"}, {"jabra", "Mikrofon zařízení Jabra Evolve 75"}, {"yeti", "Yeti"}};
        mirror.setMics({{1, "builtin", "Interní mikrofon", false},
                        {2, "jabra", "Mikrofon zařízení Jabra Evolve 75", false},
                        {3, "yeti", "Yeti", false}});
    }
    // The design settings are shared by the whole process, so a test that turns reduced motion on
    // would otherwise change the animations of the tests after it.
    ~MirrorViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load() {
        // The size leaves room around the card: 384 - 360 and 282 - 258 are both 24, which is 12
        // on each side.
        QQuickItem* root = harness.load(companionsComponentUrl("MirrorView.qml"),
                                        {{"mirror", QVariant::fromValue<QObject*>(&mirror)},
                                         {"settingsLink", QVariant::fromValue<QObject*>(&link)}},
                                        QSize(384, 282));
        // Null tells the caller that the QML did not load. Tests wrap the call in ASSERT_TRUE, so
        // they stop before looking up items that do not exist.
        if (!root) return nullptr;
        harness.settle();
        settingstest::layOut(harness);
        return root;
    }
    void step(int ms) {
        // Time passes in frames of 16 ms with a shorter last one: step(100) is six frames of 16
        // and one of 4. Settling after each frame lets bindings react before the next, which
        // matters for the capsule because it moves by a share per frame.
        for (int done = 0; done < ms; done += 16) {
            animations.step(std::min(16, ms - done));
            harness.settle();
        }
    }
    // Opens the mirror beside an overlay at `placement`; `reveal` runs the turn of the main queue
    // that reveals the card and starts the camera.
    void open(OverlayPlacement placement = OverlayPlacement::bottomCenter, bool reveal = true) {
        // The overlay's rectangle runs from 590 to 690, so it is centred at 640 on the 1280 wide
        // screen. The last argument is the uid of the microphone to start with.
        mirror.open([] { return QRectF(590, 20, 100, 30); }, placement, "jabra");
        if (reveal) mainQueue.drain();
        harness.settle();
    }
    // The configuration the session was asked for has finished.
    void configured(bool running = true) {
        // A failed ASSERT in a helper leaves only the helper, so the test itself runs on and its
        // later checks fail as well.
        ASSERT_TRUE(session.pendingConfiguration);
        // The configuration is taken out and the slot emptied before the callback runs. If the
        // callback asked for another configuration, a reset afterwards would throw the new one
        // away.
        auto configuration = std::move(*session.pendingConfiguration);
        session.pendingConfiguration.reset();
        configuration.running(running);
        harness.settle();
    }
    void picture(const QImage& image) {
        // Calls the handler without the check deliverFrame() makes, so the mirror must have set
        // onFrame by then.
        session.onFrame(image);
        harness.settle();
    }
    void level(double value) {
        // The level enters through the tap, as a sound buffer's level would, and reaches the card
        // once the main queue is drained. The cast to float is why the exact comparisons on it use
        // EXPECT_FLOAT_EQ.
        mirror.tap().onLevel(float(value));
        mainQueue.drain();
        harness.settle();
    }
    // Opened in `phase` ("starting", "live", "denied" or "noCamera"), the card revealed and settled.
    void openIn(const QString& phase) {
        // Access and camera have to be set before open(), because opening and draining the queue
        // is what makes the mirror ask for them.
        if (phase == "denied") session.authorization = mirror::CameraAuthorization::denied;
        if (phase == "noCamera") session.camera.reset();
        open();
        // Without a finished configuration the mirror stays in "starting"; the notice phases need
        // none.
        if (phase == "live") configured();
        ASSERT_EQ(mirror.phaseName(), phase);
        // Long enough for the reveal to come to rest, so that tests can compare geometry exactly
        // instead of catching the card in mid-scale.
        step(1500);
    }
    // This is the item's own opacity, not multiplied by that of its parents, so a layer can read 1
    // inside a card that is still faded out. The name must exist in the loaded card.
    double opacity(const char* name) const { return harness.find(QString::fromUtf8(name))->opacity(); }
    // The card as drawn, scaled about the point it grows from.
    QRectF card() const {
        // Mapping to the scene applies the scale; the item's own width stays 360 even while the
        // card is drawn 72 wide.
        QQuickItem* item = harness.find("mirrorCard");
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    LevelCapsuleItem& capsule() const {
        return *qobject_cast<LevelCapsuleItem*>(harness.find("levelCapsuleCanvas"));
    }
    // Takes scene coordinates as pixel coordinates, so it counts on a grab with one pixel per
    // scene unit.
    QColor pixel(const QImage& image, QPointF at) const { return image.pixelColor(at.toPoint()); }
    // Counts exact matches in the log that the fake panel window is given.
    int count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }

    // Members are built in this order and destroyed in reverse. The application comes first
    // because Qt windows and items need one, and the harness comes last so that the loaded card is
    // gone before the mirror and the link it was given.
    velmar::testing::OffscreenGuiApplication app;
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue mainQueue;
    FakeScreenList screens;
    FakePointerSource pointer;
    FakePointerEventMonitor pointerEvents;
    // Declared before the mirror because the panel windows made by its factory take a reference to
    // it.
    std::vector<std::string> log;
    // The mirror takes ownership through the unique_ptr below, so the fixture keeps only a
    // reference and must not delete the session. The reference has to come before the mirror,
    // whose initialiser uses its address.
    velmar::testing::FakeMirrorCaptureSession& session = *new velmar::testing::FakeMirrorCaptureSession;  // the mirror's
    CameraMirror mirror{CameraMirror::Services{
        clock, scheduler, mainQueue, std::unique_ptr<mirror::MirrorCaptureSession>(&session),
        anchoredMirrorPanelFactory({[this](QObject&) { return std::make_unique<mirrortest::FakeMirrorPanelWindow>(log); },
                                    screens, pointer, pointerEvents, mainQueue})}};
    platform::FakeSystemSettings settings;
    // The link writes to the fake settings, where a test reads which pane was asked for.
    CameraSettingsLink link{&settings};
    velmar::testing::ManualAnimationDriver animations;
    velmar::testing::KeepAnimationClockRunning clockRunning;
    QmlViewHarness harness;
};

TEST_F(MirrorViewTest, StartingTheStageShowsASpinnerOnItsDarkRoundedBackgroundAboveTheMicrophoneRow) {
    ASSERT_TRUE(load());
    openIn("starting");
    EXPECT_EQ(card(), QRectF(12, 12, 360, 258)) << "centred, the panel's margin left for the scale";
    // Five in from the card on the left, top and right: 12 + 5 = 17 and 360 - 10 = 350.
    EXPECT_EQ(harness.geometry("mirrorStage"), QRectF(17, 17, 350, 218));
    // The card's radius of 20 less the padding of 5, which keeps the two rounded corners
    // concentric.
    EXPECT_EQ(harness.find("mirrorStageShade")->property("radius").toDouble(), 15);
    EXPECT_EQ(harness.find("mirrorCard")->property("radius").toDouble(), 20);
    EXPECT_TRUE(harness.shown("mirrorSpinner"));
    EXPECT_EQ(opacity("mirrorSpinnerLayer"), 1);
    EXPECT_FALSE(harness.shown("mirrorPreview"));
    EXPECT_FALSE(harness.shown("mirrorMessage"));
    // The row: 8 in from the card's padding, 22 high, under the stage by 8.
    const QRectF row = harness.geometry("mirrorMicRow");
    // The top is 17 + 218 + 8 = 243. The row ends at 265, again 5 above the card's bottom edge at
    // 270.
    EXPECT_EQ(row, QRectF(25, 243, 340, 22));
    const QRectF icon = harness.geometry("mirrorMicIcon");
    const QRectF meter = harness.geometry("mirrorLevelCapsule");
    const QRectF chip = harness.geometry("mirrorMicChooser");
    EXPECT_EQ(icon.left(), row.left());
    EXPECT_EQ(meter.left() - icon.right(), 8);
    EXPECT_EQ(meter.width(), 168);
    EXPECT_EQ(meter.height(), 22);
    EXPECT_EQ(chip.right(), row.right());
    // The chip is held to the right end of the row, so its distance from the meter is only bounded
    // from below, here at 22.
    EXPECT_GE(chip.left() - meter.right(), 8 + 6 + 8);
    EXPECT_NEAR(chip.center().y(), row.center().y(), 0.5);
    harness.grab("mirror_starting");
}

TEST_F(MirrorViewTest, LiveThePictureFadesInOverTheSpinnerFillingTheStage) {
    ASSERT_TRUE(load());
    openIn("starting");
    configured();
    picture(testPicture());
    // Seven frames into the cross-fade both layers are partly visible, so bounds are checked
    // instead of exact values. The 200 ms that follow take it to its end.
    step(112);
    EXPECT_GT(opacity("mirrorPreviewLayer"), 0.2);
    EXPECT_LT(opacity("mirrorPreviewLayer"), 1);
    EXPECT_LT(opacity("mirrorSpinnerLayer"), 0.8);
    step(200);
    EXPECT_EQ(opacity("mirrorPreviewLayer"), 1);
    EXPECT_FALSE(harness.shown("mirrorSpinner"));
    const QImage shot = harness.grab("mirror_live");
    // Cropped to fill the stage, not letter-boxed: the picture's colours reach its top and bottom.
    const QRectF stage = harness.geometry("mirrorStage");
    // Letter-boxed, the picture would be 350 * 9 / 16, about 197 high, and leave bands of some 10
    // above and below. A point 4 from the edge would then be dark, so colour there shows that the
    // picture is cropped.
    EXPECT_GT(pixel(shot, QPointF(stage.left() + 60, stage.top() + 4)).red(), 150);
    EXPECT_GT(pixel(shot, QPointF(stage.right() - 60, stage.bottom() - 4)).blue(), 150);
    // The rounded corner shows the card, not the picture.
    EXPECT_LT(pixel(shot, stage.topLeft() + QPointF(1, 1)).red(), 150);

    // A new picture is drawn as it comes.
    picture(testPicture().mirrored(true, false));
    // Grabbed without a step(): a later picture replaces the one before it with no fade. It is
    // mirrored, so blue now stands on the left where red was.
    const QImage next = harness.window()->grabWindow();
    EXPECT_GT(pixel(next, QPointF(stage.left() + 60, stage.top() + 4)).blue(), 150);
}

TEST_F(MirrorViewTest, DeniedTheNoticeOffersTheSettingsWhichOpenTheCameraPaneAndCloseTheMirror) {
    ASSERT_TRUE(load());
    openIn("denied");
    EXPECT_EQ(harness.text("mirrorMessageIcon"), QStringLiteral("📷"));
    EXPECT_EQ(harness.text("mirrorMessageText"), QStringLiteral("Velmar nemá přístup ke kameře."));
    EXPECT_EQ(harness.text("mirrorMessageButtonLabel"), QStringLiteral("Povolit v Nastavení"));
    EXPECT_TRUE(harness.shown("mirrorMessageButton"));
    EXPECT_EQ(harness.find("mirrorMessageButtonLabel")->property("color").value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(harness.find("mirrorMessageButton")->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(harness.find("mirrorMessageText")->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(harness.find("mirrorMessageIcon")->property("font").value<QFont>().pixelSize(), 26);
    // Centred in the stage, the text 24 in from each side.
    const QRectF stage = harness.geometry("mirrorStage");
    const QRectF text = harness.geometry("mirrorMessageText");
    EXPECT_EQ(text.left() - stage.left(), 24);
    EXPECT_EQ(stage.right() - text.right(), 24);
    EXPECT_NEAR(harness.geometry("mirrorMessage").center().y(), stage.center().y(), 0.5);
    harness.grab("mirror_denied");

    // The click runs from the QML button through the settings link to the fake settings, which
    // only record the address, and closes the mirror as well. The phase is checked without
    // stepping the animations, since it does not wait for the card to fade.
    settingstest::clickItem(harness, harness.find("mirrorMessageButton"));
    EXPECT_EQ(settings.opened,
              (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"}));
    EXPECT_EQ(mirror.phaseName(), "closed");
}

TEST_F(MirrorViewTest, WithoutACameraTheNoticeHasNoButton) {
    ASSERT_TRUE(load());
    openIn("noCamera");
    EXPECT_EQ(harness.text("mirrorMessageText"),
              QStringLiteral("Kamera není k dispozici. Možná ji právě používá jiná aplikace."));
    EXPECT_FALSE(harness.shown("mirrorMessageButton"));
    // The text wraps inside the stage.
    EXPECT_GT(harness.geometry("mirrorMessageText").height(), 20);
    harness.grab("mirror_no_camera");
    EXPECT_EQ(mirror.phaseName(), "noCamera");
}

TEST_F(MirrorViewTest, HiddenTheCardIsAFifthOfItsSizeAtTheSideItGrowsFromAndItGrowsOutOnReveal) {
    ASSERT_TRUE(load());
    // The queue is not drained, so the mirror already knows its side while the card is still
    // hidden.
    open(OverlayPlacement::bottomCenter, false);
    EXPECT_EQ(mirror.growsFrom(), companion_panel::bottom);
    EXPECT_EQ(opacity("mirrorCard"), 0);
    // A fifth of 360. Scaling about the bottom centre leaves that point where it is on the full
    // card: 12 + 258 = 270 down and 12 + 180 = 192 across.
    EXPECT_NEAR(card().width(), 72, 1e-4);
    EXPECT_NEAR(card().bottom(), 270, 1e-4) << "at the bottom centre, where the overlay is";
    EXPECT_NEAR(card().center().x(), 192, 1e-4);
    mainQueue.drain();
    ASSERT_TRUE(mirror.shown());
    // Six frames in, the spring is under way but not at rest. The bottom edge must not have moved,
    // which shows that the card grows from that side and not from its centre.
    step(96);
    EXPECT_GT(card().width(), 72);
    EXPECT_LT(card().width(), 360);
    EXPECT_NEAR(card().bottom(), 270, 1e-4);
    EXPECT_GT(opacity("mirrorCard"), 0);
    harness.grab("mirror_opening");
    step(1500);
    EXPECT_EQ(card(), QRectF(12, 12, 360, 258));
    EXPECT_NEAR(opacity("mirrorCard"), 1, 1e-3);

    // Closed, and opened again beside an overlay on the right: it grows out of the trailing side.
    mirror.close();
    // The card has to finish folding before it is opened again, or the next sizes would mix the
    // end of one animation with the start of another.
    step(1500);
    EXPECT_NEAR(opacity("mirrorCard"), 0, 1e-3);
    open(OverlayPlacement::rightCenter, false);
    // Time passes but the queue is still undrained, so nothing may animate yet. The card waits at
    // its new side: the right edge at 12 + 360 = 372 and the middle at 12 + 129 = 141.
    step(100);
    EXPECT_NEAR(opacity("mirrorCard"), 0, 1e-3);
    EXPECT_NEAR(card().width(), 72, 1e-3);
    EXPECT_NEAR(card().right(), 372, 1e-3);
    EXPECT_NEAR(card().center().y(), 141, 1e-3);
}

TEST_F(MirrorViewTest, WithReducedMotionTheCardOnlyFadesAndThePhasesChangeAtOnce) {
    // Set before loading, so that the card starts out with reduced motion and never takes the
    // folded size.
    DesignSettings::shared().setReduceMotion(true);
    ASSERT_TRUE(load());
    open(OverlayPlacement::bottomCenter, false);
    EXPECT_EQ(card(), QRectF(12, 12, 360, 258));
    EXPECT_EQ(opacity("mirrorCard"), 0);
    mainQueue.drain();
    // The card's fade still takes time with reduced motion; only its scale is left alone.
    step(1500);
    EXPECT_NEAR(opacity("mirrorCard"), 1, 1e-3);
    configured();
    // No step() after configured(): the layers must already have swapped, because no cross-fade
    // runs here.
    EXPECT_EQ(opacity("mirrorPreviewLayer"), 1);
    EXPECT_EQ(opacity("mirrorSpinnerLayer"), 0);
}

TEST_F(MirrorViewTest, TheLevelCapsuleFollowsTheLevelFastUpSlowlyDownAndMarksThePeak) {
    ASSERT_TRUE(load());
    openIn("live");
    EXPECT_EQ(harness.find("mirrorLevelCapsule")->property("active").toBool(), true);
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("mirrorLevelCapsule")), QStringLiteral("Hlasitost mikrofonu"));
    const QImage silent = harness.grab("level_capsule_silent");
    level(1);
    step(16);
    // Each frame covers 0.35 of the distance still left, so from 0 towards 1 the first one lands
    // on 0.35.
    EXPECT_NEAR(capsule().smoothed(), 0.35, 1e-9) << "a third of the way in the first frame";
    step(160);
    // After eleven frames in all, 0.65 to the power of 11, or about 0.009, is left to go, which
    // gives roughly 0.991.
    EXPECT_GT(capsule().smoothed(), 0.98);
    const QImage loud = harness.grab("level_capsule_loud");
    // Near its right end the track now holds the warm end of the bar.
    const QRectF meter = harness.geometry("mirrorLevelCapsule");
    // Six inside the right end, a spot the bar reaches only when the level is close to full.
    const QPointF nearEnd(meter.right() - 6, meter.center().y());
    EXPECT_GT(pixel(loud, nearEnd).red(), pixel(silent, nearEnd).red() + 60);
    EXPECT_GT(pixel(loud, nearEnd).red(), pixel(loud, nearEnd).blue() + 40) << "amber near full scale";

    level(0.3);
    step(16 * 10);
    // Falling covers 0.08 of the distance per frame: from about 0.99 towards 0.3, ten frames leave
    // 0.3 + 0.69 * 0.43, or about 0.6. At the rising rate it would already be near 0.31.
    EXPECT_GT(capsule().smoothed(), 0.5) << "falls at 8 % a frame";
    EXPECT_DOUBLE_EQ(capsule().peak(), capsule().meter().peak);
    EXPECT_GT(capsule().peak(), 0.98) << "the marker holds";
    // Well past the hold time, so the marker has had time both to wait and to come down.
    step(1600);
    EXPECT_LT(capsule().peak(), 0.9) << "and falls after 0.8 s";
    harness.grab("level_capsule_peak");
}

TEST_F(MirrorViewTest, WithoutAMicrophoneTheCapsuleStaysAPillWithoutAMarkerAndReducedMotionJumps) {
    // No permission for microphones: the picture goes live without one.
    session.micAuthorized = false;
    ASSERT_TRUE(load());
    openIn("live");
    EXPECT_EQ(mirror.micName(), QString());
    EXPECT_FALSE(harness.find("mirrorLevelCapsule")->property("active").toBool());
    // The level still arrives through the tap, but an inactive capsule must ignore it: the value
    // stays exactly 0 after a whole second.
    level(0.8);
    step(1000);
    EXPECT_EQ(capsule().smoothed(), 0);
    const QImage idle = harness.grab("level_capsule_no_microphone");
    // No marker: past the 10 pt pill the track is as dark at its start as further along.
    const QRectF meter = harness.geometry("mirrorLevelCapsule");
    // Centred in the track of 22, a pill 10 high starts 6 down, so a point 5 down just misses it
    // and would hit only a marker.
    EXPECT_LT(pixel(idle, QPointF(meter.left() + 1, meter.top() + 5)).red(), 140) << "above the pill, where a marker stands";
    EXPECT_EQ(harness.text("microphoneChooserLabel"), QStringLiteral("Mikrofon"));
    EXPECT_EQ(harness.find("mirrorMicChooser")->property("chooser").toMap().value("help").toString(),
              QStringLiteral("Vybrat mikrofon"));

    DesignSettings::shared().setReduceMotion(true);
    // Permission comes first and the pick second; with a microphone chosen the capsule takes
    // levels again.
    session.micAuthorized = true;
    mirror.pickMic("jabra");
    level(0.6);
    // Read without a step(): the value jumps to the level at once, and the half second that
    // follows must not move it.
    EXPECT_FLOAT_EQ(capsule().smoothed(), 0.6);
    step(500);
    EXPECT_FLOAT_EQ(capsule().smoothed(), 0.6) << "no frames with reduced motion";
    harness.grab("level_capsule_reduce_motion");
}

TEST_F(MirrorViewTest, TheChipShowsTheShortNameAndItsMenuPicksAnotherMicrophone) {
    ASSERT_TRUE(load());
    openIn("live");
    QQuickItem* chip = harness.find("mirrorMicChooser");
    // Only the visible label is shortened. The help and the accessible name keep the full device
    // name, which is why the latter says "Mikrofon" twice.
    EXPECT_EQ(harness.text("microphoneChooserLabel"), QStringLiteral("Jabra Evolve 75"));
    EXPECT_EQ(QmlViewHarness::accessibleName(chip),
              QStringLiteral("Mikrofon: Mikrofon zařízení Jabra Evolve 75. Vybrat jiný"));
    EXPECT_EQ(chip->property("chooser").toMap().value("help").toString(),
              QStringLiteral("Mikrofon zařízení Jabra Evolve 75"));
    EXPECT_TRUE(chip->isEnabled());
    EXPECT_EQ(harness.find("microphoneChooserLabel")->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_EQ(chip->height(), harness.find("microphoneChooserLabel")->height() + 8);
    harness.grab("microphone_chooser_chip");

    // The press point is kept because the menu's position is later measured against it.
    const QPointF press(chip->width() / 2, chip->height() / 2);
    settingstest::clickItem(harness, chip, press);
    // The chip publishes its menu window through this property once a click has opened it.
    auto* menu = qobject_cast<QQuickWindow*>(chip->property("menuWindow").value<QObject*>());
    ASSERT_TRUE(menu);
    // The menu must be on screen before its global position and the mouse events sent to it mean
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu->type(), Qt::Popup);
    const QStringList titles{"Interní mikrofon", "Mikrofon zařízení Jabra Evolve 75", "Yeti"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(findBelow(menu->contentItem(), QStringLiteral("microphoneMenuTitle%1").arg(i))->property("text").toString(),
                  titles[i]);
        // Only entry 1 is ticked, the one with the uid the mirror was opened with.
        EXPECT_EQ(findBelow(menu->contentItem(), QStringLiteral("microphoneMenuCheck%1").arg(i))->isVisible(), i == 1)
            << i;
    }
    // Entries are numbered from 0, so with three microphones there must be no number 3.
    EXPECT_FALSE(findBelow(menu->contentItem(), "microphoneMenuItem3"));
    // The checked entry opens under the pointer.
    QQuickItem* current = findBelow(menu->contentItem(), "microphoneMenuItem1");
    // The middle of the checked entry is compared with the press in global coordinates, because
    // the chip and the menu are in different windows. A difference of 1 is allowed for the
    // rounding to whole points.
    const QPointF currentCentre = menu->mapToGlobal(current->mapToScene(QPointF(0, current->height() / 2)).toPoint());
    const QPointF pointer = chip->mapToGlobal(press);
    EXPECT_NEAR(currentCentre.y(), pointer.y(), 1);
    EXPECT_LE(menu->position().x(), pointer.x());
    QTest::mouseMove(menu, current->mapToScene(QPointF(30, 11)).toPoint());
    harness.settle();
    // Saves a picture of the menu only when the variable names a folder; nothing is checked here,
    // so the test passes either way.
    if (const char* folder = std::getenv("VELMAR_GALLERY_DIR"); folder && *folder) {
        QDir().mkpath(folder);
        menu->grabWindow().save(QString::fromUtf8(folder) + "/microphone_chooser_menu.png");
    }

    QQuickItem* yeti = findBelow(menu->contentItem(), "microphoneMenuItem2");
    // Picking an entry goes through the mirror to the session as a swap, and the chip's label
    // follows the new uid. The menu closes by itself.
    QTest::mouseClick(menu, Qt::LeftButton, {}, yeti->mapToScene(QPointF(40, 11)).toPoint());
    harness.settle();
    EXPECT_EQ(mirror.micUID(), QStringLiteral("yeti"));
    EXPECT_EQ(harness.text("microphoneChooserLabel"), QStringLiteral("Yeti"));
    // An ASSERT, because the next line indexes the list; it also shows that one click makes a
    // single swap.
    ASSERT_EQ(session.swaps.size(), 1u);
    EXPECT_EQ(session.swaps[0].uniqueID, "yeti");
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MirrorViewTest, WithOneMicrophoneTheChipDoesNothing) {
    // Replaces the mirror's list of three. The session still knows all of them, so it is the
    // mirror's list that disables the chip.
    mirror.setMics({{2, "jabra", "Mikrofon zařízení Jabra Evolve 75", false}});
    ASSERT_TRUE(load());
    openIn("live");
    QQuickItem* chip = harness.find("mirrorMicChooser");
    EXPECT_FALSE(chip->isEnabled());
    settingstest::clickItem(harness, chip);
    // The property is still null, so the click did not even create a menu.
    EXPECT_EQ(chip->property("menuWindow").value<QObject*>(), nullptr);

    harness.grab("microphone_chooser_one");
}

TEST_F(MirrorViewTest, DraggingThePictureOrTheCardMovesThePanelAndADoubleClickPutsItBack) {
    ASSERT_TRUE(load());
    openIn("live");
    picture(testPicture());
    QQuickWindow* window = harness.window();
    QQuickItem* handle = harness.find("cameraPreviewHandle");
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    const QPoint start = window->position();
    // The point is in window coordinates, and those move along with the window during the drag.
    const QPoint at = handle->mapToScene(QPointF(100, 100)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // Each move lands where the pointer is in the moved window.
    QTest::mouseMove(window, at + QPoint(30, 20));
    harness.settle();
    EXPECT_EQ(window->position(), start + QPoint(30, 20));
    // The window has already moved by (30, 20), so a pointer going 10 further right is seen at
    // only (10, 0) from the press. The offsets add up: 30 + 10 = 40 and 20 + 0 = 20.
    QTest::mouseMove(window, at + QPoint(10, 0));
    harness.settle();
    EXPECT_EQ(window->position(), start + QPoint(40, 20));
    // The pointer, still where it was, is over the same point of the moved picture.
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    harness.settle();
    // A drag places the window directly; the animated move belongs to the double click.
    EXPECT_EQ(count("animate"), 0);

    // The way back is asked of the mirror's panel, here a fake that notes "animate" in the log.
    // The window under test is the harness's own and so stays where it was dragged.
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    harness.settle();
    EXPECT_EQ(count("animate"), 1) << "the panel moves back beside the overlay";
    EXPECT_EQ(window->position(), start + QPoint(40, 20)) << "a double click moves nothing by itself";

    // The card's background between the stage and the row moves it too.
    const QPoint gap = harness.find("mirrorMicRow")->mapToScene(QPointF(190, -4)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, gap);
    QTest::mouseMove(window, gap + QPoint(-15, 5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, gap);
    harness.settle();
    // Counted from the place the first drag left: 40 - 15 = 25 and 20 + 5 = 25.
    EXPECT_EQ(window->position(), start + QPoint(25, 25));
}

TEST_F(MirrorViewTest, EmbeddedThePictureLeavesPressesToWhatEnclosesIt) {
    // Set before loading and opening, so that no panel is made and the picture starts out without
    // its drag handling.
    mirror.setEmbedded(true);
    ASSERT_TRUE(load());
    open();
    // Embedded, the test moves the scheduler on by 420 ms before it finishes the configuration;
    // openIn() needs no such wait beside an overlay.
    scheduler.advance(std::chrono::milliseconds(420));
    configured();
    ASSERT_EQ(mirror.phaseName(), "live");
    picture(testPicture());
    // The notch shows it; here the card stands in for it.
    mirror.setShown(true);
    step(1500);
    QQuickItem* handle = harness.find("cameraPreviewHandle");
    EXPECT_TRUE(harness.find("mirrorPreview")->property("embedded").toBool());
    EXPECT_FALSE(handle->property("enabled").toBool());
    EXPECT_NE(handle->cursor().shape(), Qt::OpenHandCursor);
    QQuickWindow* window = harness.window();
    const QPoint start = window->position();
    const QPoint at = handle->mapToScene(QPointF(100, 100)).toPoint();
    // The same gesture that moves the panel back in the test above must do nothing here: no panel
    // exists, nothing is logged and the window stays put.
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    harness.settle();
    EXPECT_EQ(mirror.existingPanel(), nullptr);
    EXPECT_EQ(count("animate"), 0);
    EXPECT_EQ(window->position(), start);
}

}  // namespace
}  // namespace velmar::companions
