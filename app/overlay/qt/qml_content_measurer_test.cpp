/*
 * Pins the sizes the measurer reports for the overlay's view in its notch and floating forms. One
 * fixture holds the model and the measurer; the tests put the model in a state and compare
 * fittingSize with sums written out part by part. The last test uses no fixed sums: it loads the
 * same view through the harness and requires both sizes to agree. The loops reuse one model, so
 * whatever a case does not set carries over from the case before it.
 */
#include <functional>
#include <vector>

#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/qml_content_measurer.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;

class QmlContentMeasurerTest : public ::testing::Test {
protected:
    void notch(double notchWidth, double topHeight) {
        NotchScreen screen;
        screen.notchWidth = notchWidth;
        screen.topHeight = topHeight;
        model.setNotch(true);
        model.setNotchScreen(screen);
    }
    // Starts from a default OverlayStyle, so other style settings go back to their defaults; the
    // model's own notch flag is separate and has to be cleared as well.
    void floating() {
        OverlayStyle style;
        style.notch = false;
        model.setStyle(style);
        model.setNotch(false);
    }

    // Members are built in this order and destroyed in reverse: the application must exist before
    // the measurer creates its QML engine, and must outlive it.
    testing::OffscreenGuiApplication app;
    testing::QmlViewHarness warningsTrap;
    OverlayModel model;
    QmlContentMeasurer measurer;
};

struct NotchCase {
    double notchWidth;
    double topHeight;
    Mode mode;
    bool handsFree;
    bool silentWarning;
    QSizeF expected;  // the content, its spacer below the menu bar, the 14-pt margin
};

TEST_F(QmlContentMeasurerTest, MeasuringNotchInstanceIsTheContentPlusItsMargin) {
    // Rows with a notchWidth of 0 expect five more than topHeight (24 gives 29, 22 gives 27) and a
    // further 28 before the margin; rows with 200 expect the top height alone. The silent warning
    // adds 84 to the active width in both forms, 110 to 194 and 318 to 402; the last row has
    // hands-free on too and expects nothing extra for it.
    const NotchCase cases[] = {
        {0, 24, Mode::idle, false, false, {108 + 28, 29 + 28 + 28}},
        {0, 24, Mode::active, false, false, {110 + 28, 29 + 28 + 28}},
        {0, 24, Mode::active, true, false, {142 + 28, 29 + 28 + 28}},
        {0, 24, Mode::active, false, true, {194 + 28, 29 + 28 + 28}},
        {0, 22, Mode::active, false, false, {110 + 28, 27 + 28 + 28}},
        {200, 32, Mode::idle, false, false, {218 + 28, 32 + 28}},
        {200, 32, Mode::active, false, false, {318 + 28, 32 + 28}},
        {200, 32, Mode::active, true, true, {402 + 28, 32 + 28}},
    };
    for (const auto& c : cases) {
        notch(c.notchWidth, c.topHeight);
        model.setMode(c.mode);
        model.setState(DictationState::recording);
        model.setHandsFree(c.handsFree);
        model.setSilentWarning(c.silentWarning);
        model.setShapeSize({600, 300});  // the shape on screen; a measurement ignores it
        EXPECT_EQ(measurer.fittingSize(model, 800, true), c.expected)
            << c.notchWidth << " " << int(c.mode) << c.handsFree << c.silentWarning;
    }
}

TEST_F(QmlContentMeasurerTest, NotchCardIsItsFrameWideWhateverTheProposal) {
    notch(200, 32);
    model.setMode(Mode::card);
    model.setTranscript(QString("slovo ").repeated(60).trimmed());
    const QSizeF wide = measurer.fittingSize(model, 10000, true);
    const QSizeF narrow = measurer.fittingSize(model, 300, true);
    // 420 across, 9 on each side under the housing, the margin.
    EXPECT_EQ(wide.width(), 420 + 18 + 28);
    // Compares the heights too: if the proposal of 300 narrowed the card, the transcript of 359
    // characters would wrap into more lines.
    EXPECT_EQ(narrow, wide);
    // Below the housing (less 6), the card's padding of 12 above and below, the margin.
    EXPECT_GE(wide.height(), 26 + 24 + 28);
}

// A vertical case swaps the sides of its horizontal one, 100 by 40 becoming 40 by 100; the margin
// then adds 28 to each side.
TEST_F(QmlContentMeasurerTest, FloatingContentIsItsFramePlusTheMargin) {
    const struct {
        Mode mode;
        bool moving;
        bool vertical;
        QSizeF expected;
    } cases[] = {
        {Mode::idle, false, false, {100 + 28, 40 + 28}},
        {Mode::idle, false, true, {40 + 28, 100 + 28}},
        {Mode::idle, true, false, {96 + 28, 22 + 28}},
        {Mode::idle, true, true, {22 + 28, 96 + 28}},
        {Mode::active, false, false, {144 + 28, 30 + 28}},
    };
    floating();
    for (const auto& c : cases) {
        model.setMode(c.mode);
        model.setMoving(c.moving);
        model.setVertical(c.vertical);
        EXPECT_EQ(measurer.fittingSize(model, 600, false), c.expected) << int(c.mode) << c.moving << c.vertical;
    }
}

// Outside any window, rows, wrapping chips and hosts report the size they take on screen.
TEST_F(QmlContentMeasurerTest, MeasuredContentIsTheSizeItTakesOnScreen) {
    const std::vector<LearningCandidate> many = {
        LearningCandidate::term("Tavrin", "tavrim"),    LearningCandidate::term("Kubernetes", "kubernetis"),
        LearningCandidate::filler("jakože"),            LearningCandidate::term("Praha", "praze"),
        LearningCandidate::term("Supabase", "supabejs"), LearningCandidate::filler("vlastně"),
    };
    const std::function<void()> states[] = {
        [&] {
            model.setMode(Mode::card);
            model.setIsFinal(true);
            model.setTranscript("Posílám vám zápis z porady.");
            model.setLearned(many);
        },
        [&] {
            model.setNudgeVisible(true);
            model.setToast(OverlayToast{"✅", "Zkopírováno", "Text je ve schránce", "Vložit", std::nullopt, false, false});
        },
        [&] { model.setNudgeVisible(true); },
    };
    floating();
    for (const auto& state : states) {
        // Clears the parts an earlier state switched on, so that the toast of the second state,
        // for one, is not measured again in the third.
        model.setMode(Mode::idle);
        model.setNudgeVisible(false);
        model.setToast(std::nullopt);
        model.setLearned({});
        state();
        const QSizeF measured = measurer.fittingSize(model, 600, false);
        QQuickItem* view = warningsTrap.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}},
                                        measured.toSize());
        ASSERT_TRUE(view);
        EXPECT_EQ(measured, QSizeF(view->implicitWidth(), view->implicitHeight()));
        // 28 is the margin alone; without this check two views that both came out empty would
        // agree and pass.
        EXPECT_GT(measured.height(), 28);
    }
}

}  // namespace
}  // namespace velmar
