#include <cmath>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/qml_content_measurer.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

class QmlContentMeasurerTest : public ::testing::Test {
protected:
    testing::OffscreenGuiApplication app;
    testing::QmlViewHarness warningsTrap;
    OverlayModel model;
    QmlContentMeasurer measurer;
};

TEST_F(QmlContentMeasurerTest, MeasuringNotchInstanceIsTheContentPlusItsMargin) {
    model.setNotch(true);
    model.setMode(OverlayModel::Mode::card);
    model.setShapeSize({600, 300});  // the shape on screen; a measurement ignores it
    model.setTranscript("Krátký přepis");
    const QSizeF size = measurer.fittingSize(model, 800, true);
    // The text at its own width, the card's padding of 16 by 12 and the 14-pt margin.
    EXPECT_GT(size.width(), 28 + 32);
    EXPECT_LT(size.width(), 300);
    EXPECT_GT(size.height(), 28 + 24);
    EXPECT_LT(size.height(), 120);
}

TEST_F(QmlContentMeasurerTest, LongTextWrapsAtTheProposedWidth) {
    model.setNotch(true);
    model.setMode(OverlayModel::Mode::card);
    model.setTranscript(QString("slovo ").repeated(60).trimmed());
    const QSizeF wide = measurer.fittingSize(model, 10000, true);
    const QSizeF narrow = measurer.fittingSize(model, 300, true);
    EXPECT_LE(narrow.width(), 300);
    EXPECT_GT(narrow.height(), wide.height() * 3) << "wrapped into many lines";
}

TEST_F(QmlContentMeasurerTest, FloatingToastFitsItsTitle) {
    OverlayStyle style;
    style.notch = false;
    model.setStyle(style);
    model.setNudgeVisible(true);
    model.setToast(OverlayToast{"", "Zkopírováno", std::nullopt, std::nullopt, std::nullopt, false, false});
    const QSizeF withTitle = measurer.fittingSize(model, 600, false);
    model.setToast(OverlayToast{"", "Zkopírováno do schránky, můžeš vložit", std::nullopt, std::nullopt,
                                std::nullopt, false, false});
    const QSizeF longer = measurer.fittingSize(model, 600, false);
    EXPECT_GT(longer.width(), withTitle.width());
    EXPECT_EQ(longer.height(), withTitle.height());
}

}  // namespace
}  // namespace velmar
