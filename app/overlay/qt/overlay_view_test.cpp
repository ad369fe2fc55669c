#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;

class OverlayViewTest : public ::testing::Test {
protected:
    OverlayViewTest() {
        model.onHover = [this](bool hovering) { hovers.push_back(hovering); };
    }

    QQuickItem* show(QSize size) {
        return harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, size);
    }
    // The pointer leaves the window.
    void leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(harness.window(), &leave);
        harness.settle();
    }
    void floating() {
        OverlayStyle style;
        style.notch = false;
        model.setStyle(style);
        model.setNotch(false);
    }

    testing::OffscreenGuiApplication app;
    OverlayModel model;
    std::vector<bool> hovers;
    testing::QmlViewHarness harness;
};

TEST_F(OverlayViewTest, NotchSurfaceHangsFromTheTopAtTheShapeSize) {
    model.setNotch(true);
    model.setShapeSize({220, 38});
    ASSERT_TRUE(show({400, 120}));
    EXPECT_TRUE(harness.shown("notchSurface"));
    EXPECT_FALSE(harness.shown("floatingSurface"));
    // Framed to the whole panel less the margin, the shape centred at its top.
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(14, 14, 372, 92));
    EXPECT_EQ(harness.geometry("notchSurface"), QRectF(14 + (372 - 220) / 2.0, 14, 220, 38));
    const QImage image = harness.grab("overlay-notch-idle");
    EXPECT_EQ(image.pixelColor(200, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(200, 60), testing::QmlViewHarness::backdrop) << "the margin below the shape stays clear";
}

TEST_F(OverlayViewTest, NotchCardShowsTheTranscriptInsideTheShape) {
    model.setNotch(true);
    model.setMode(Mode::card);
    model.setTranscript("Dobrý den, tohle je přepis.");
    model.setShapeSize({392, 90});
    ASSERT_TRUE(show({420, 150}));
    EXPECT_TRUE(harness.shown("transcriptText"));
    EXPECT_EQ(harness.text("transcriptText"), "Dobrý den, tohle je přepis.");
    EXPECT_TRUE(harness.geometry("notchSurface").contains(harness.geometry("transcriptText")));
    harness.grab("overlay-notch-card");
}

struct FloatingCase {
    const char* name;
    Mode mode;
    bool nudge;
    std::optional<OverlayToast> toast;
    bool moving;
    QSize window;
    double radius;
    std::vector<std::string> textsShown;
};

class OverlayViewFloatingTest : public OverlayViewTest, public ::testing::WithParamInterface<FloatingCase> {};

TEST_P(OverlayViewFloatingTest, SurfaceFillsThePanelLessItsMarginWithTheModesTexts) {
    const auto& c = GetParam();
    floating();
    model.setMode(c.mode);
    model.setNudgeVisible(c.nudge);
    model.setToast(c.toast);
    model.setMoving(c.moving);
    model.setTranscript("Přepis, který se zalomí, když je delší než karta sama.");
    model.setNudgeText("Zkus diktovat klávesou");
    ASSERT_TRUE(show(c.window));
    EXPECT_TRUE(harness.shown("floatingSurface"));
    EXPECT_FALSE(harness.shown("notchSurface"));
    EXPECT_EQ(harness.geometry("floatingSurface"),
              QRectF(14, 14, c.window.width() - 28, c.window.height() - 28));
    EXPECT_EQ(harness.find("floatingSurface")->property("radius").toDouble(), c.radius);
    for (const char* name : {"transcriptText", "toastTitleText", "toastSubtitleText", "nudgeText"}) {
        const bool expected = std::find(c.textsShown.begin(), c.textsShown.end(), name) != c.textsShown.end();
        EXPECT_EQ(harness.shown(name), expected) << name;
    }
    harness.grab(std::string("overlay-floating-") + c.name);
}

const OverlayToast kToast{"✅", "Zkopírováno", "Text je ve schránce", std::nullopt, std::nullopt, false, false};
const OverlayToast kToastWithoutSubtitle{"", "Hotovo", std::nullopt, std::nullopt, std::nullopt, false, false};

INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayViewFloatingTest,
    ::testing::Values(FloatingCase{"idle", Mode::idle, false, std::nullopt, false, {84, 34}, 3, {}},
                      FloatingCase{"moving", Mode::idle, false, std::nullopt, true, {104, 36}, 4, {}},
                      FloatingCase{"active", Mode::active, false, std::nullopt, false, {150, 56}, 9, {}},
                      FloatingCase{"card", Mode::card, false, std::nullopt, false, {448, 110}, 14, {"transcriptText"}},
                      FloatingCase{"toast", Mode::idle, true, kToast, false, {240, 80}, 14,
                                   {"toastTitleText", "toastSubtitleText"}},
                      FloatingCase{"toast-title", Mode::idle, true, kToastWithoutSubtitle, false, {200, 60}, 14,
                                   {"toastTitleText"}},
                      // A toast wins over the nudge; without one the nudge shows.
                      FloatingCase{"nudge", Mode::idle, true, std::nullopt, false, {240, 60}, 12, {"nudgeText"}},
                      FloatingCase{"toast-in-active", Mode::active, true, kToast, false, {150, 56}, 9, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

TEST_F(OverlayViewTest, ContentIsOffsetByTheEdgeShiftExceptWhileMoving) {
    floating();
    model.setEdgeShift({6, -4});
    ASSERT_TRUE(show({84, 34}));
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(20, 10, 56, 6));
    model.setMoving(true);
    harness.settle();
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(14, 14, 56, 6));
    model.setMoving(false);
    harness.settle();
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(20, 10, 56, 6));
}

TEST_F(OverlayViewTest, HoverIsReportedOutsideNotchModeOnly) {
    floating();
    ASSERT_TRUE(show({128, 68}));
    QTest::mouseMove(harness.window(), QPoint(64, 34));
    harness.settle();
    leave();
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));

    hovers.clear();
    model.setNotch(true);
    harness.settle();
    QTest::mouseMove(harness.window(), QPoint(64, 34));
    harness.settle();
    leave();
    EXPECT_TRUE(hovers.empty());
}

TEST_F(OverlayViewTest, MarkupInDataIsShownAsPlainText) {
    floating();
    model.setMode(Mode::card);
    const QString markup = "<b>tučně</b> &amp; <i>kurzíva</i>";
    model.setTranscript(markup);
    ASSERT_TRUE(show({448, 80}));
    QQuickItem* text = harness.find("transcriptText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), markup);
    // Rich text would draw without its tags; plain text draws every character.
    const QFontMetricsF metrics(text->property("font").value<QFont>());
    EXPECT_NEAR(text->property("contentWidth").toDouble(), metrics.horizontalAdvance(markup), 2.0);
    harness.grab("overlay-floating-card-markup");
}

TEST_F(OverlayViewTest, AccessibleNameIsTheStatesLabel) {
    model.setState(DictationState::recording);
    ASSERT_TRUE(show({200, 60}));
    EXPECT_FALSE(model.stateLabel().isEmpty());
    EXPECT_EQ(harness.accessibleName(harness.root()), model.stateLabel());
    model.setState(DictationState::polishing);
    harness.settle();
    EXPECT_EQ(harness.accessibleName(harness.root()), model.stateLabel());
}

}  // namespace
}  // namespace velmar
