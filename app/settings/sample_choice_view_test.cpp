/*
 * Loads SampleChoice.qml offscreen and checks its geometry, accessibility and click behaviour
 * through the items' object names. load() shows a list of options with a selection, click()
 * presses a segment, and both end in layout() so that the scene has settled before anything is
 * measured. The component reports a click through its chosen signal and leaves selection alone, so
 * a test writes that property itself where it wants a change.
 */
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/writing_pane_model.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::settings {
namespace {

using velmar::testing::QmlViewHarness;

// The QML sees these map keys as property names, so they have to match what the component reads
// for a segment's name and label.
QVariantList variants(const std::vector<SampleOption>& options) {
    QVariantList list;
    for (const auto& option : options)
        list.push_back(QVariantMap{{"id", QString::fromStdString(option.id)},
                                   {"sample", QString::fromStdString(option.sample)}});
    return list;
}

// The choice on its own; what a click chooses is recorded, and the test writes `selection`
// where a pane would.
class SampleChoiceViewTest : public ::testing::Test {
protected:
    // The result can be null, which is why the tests assert on it before measuring.
    QQuickItem* load(const QVariantList& options, const QVariant& selection) {
        QQuickItem* item = harness.load(settingsComponentUrl("SampleChoice.qml"),
                                        {{"options", options}, {"selection", selection}, {"reduceMotion", true}},
                                        {320, 40});
        if (item) {
            // The choice's own size, not the window's.
            item->setWidth(item->implicitWidth());
            item->setHeight(item->implicitHeight());
        }
        layout();
        return item;
    }
    // The grabbed image is thrown away; grabbing renders a frame, which completes pending layout
    // work before geometry is read.
    void layout() {
        harness.settle();
        harness.window()->grabWindow();
    }
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        layout();
    }
    bool semibold(const QString& id) {
        return harness.find("sampleLabel_" + id)->property("font").value<QFont>().weight() == QFont::DemiBold;
    }
    // The attached accessibility object has no public C++ class, so it is found among the item's
    // QObject children by its class name. An item without one reads as not selected.
    static bool accessibleSelected(QQuickItem* item) {
        for (QObject* child : item->children())
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached")
                return child->property("selected").toBool();
        return false;
    }

    // Declared before the harness, so the application exists before the window is made and is
    // destroyed after it.
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(SampleChoiceViewTest, SegmentsShowTheSamplesInOrderAndTheLensLiesBehindTheChosenOne) {
    QQuickItem* choice = load(variants(dateStyleOptions()), "compact");
    ASSERT_TRUE(choice);
    const QRectF spaced = harness.geometry("sampleSegment_spaced");
    const QRectF compact = harness.geometry("sampleSegment_compact");
    const QRectF month = harness.geometry("sampleSegment_monthWord");
    // Inside a 3-point margin, 2 points apart, each as wide as its text plus 12 on each side.
    EXPECT_DOUBLE_EQ(spaced.left(), 3);
    EXPECT_DOUBLE_EQ(spaced.top(), 3);
    EXPECT_DOUBLE_EQ(compact.left(), spaced.right() + 2);
    EXPECT_DOUBLE_EQ(month.left(), compact.right() + 2);
    EXPECT_DOUBLE_EQ(choice->implicitWidth(), month.right() + 3);
    const QRectF label = harness.geometry("sampleLabel_monthWord");
    // 12 on each side makes 24 in width; the height below adds 12 for both edges together.
    EXPECT_DOUBLE_EQ(month.width(), label.width() + 24);
    EXPECT_DOUBLE_EQ(month.height(), label.height() + 12);
    EXPECT_GT(month.width(), compact.width()) << "segments are as wide as their texts";

    EXPECT_EQ(harness.geometry("sampleChoiceLens"), compact);
    EXPECT_TRUE(harness.shown("sampleChoiceLens"));
    EXPECT_TRUE(semibold("compact"));
    EXPECT_FALSE(semibold("spaced"));
    EXPECT_FALSE(semibold("monthWord"));
    for (const auto& [id, sample] : {std::pair{"spaced", "16. 10. 2026"}, std::pair{"compact", "16.10.2026"},
                                     std::pair{"monthWord", "16. října 2026"}}) {
        QQuickItem* segment = harness.find(QString("sampleSegment_") + id);
        EXPECT_EQ(QmlViewHarness::accessibleName(segment), QString::fromUtf8(sample));
        // The conversion to std::string matters: comparing id with the literal directly would
        // compare two pointers, not the texts.
        EXPECT_EQ(accessibleSelected(segment), std::string(id) == "compact") << id;
        EXPECT_EQ(harness.text(QString("sampleLabel_") + id), QString::fromUtf8(sample));
    }
    harness.grab("sample-choice-date");
}

TEST_F(SampleChoiceViewTest, ASelectionThatMatchesNoOptionSelectsNothing) {
    // "Colon" differs from the option "colon" by case alone, so the match is shown to be exact.
    ASSERT_TRUE(load(variants(timeStyleOptions()), "Colon"));
    EXPECT_FALSE(harness.shown("sampleChoiceLens"));
    for (const char* id : {"colon", "dot", "padded"}) {
        EXPECT_FALSE(semibold(id)) << id;
        EXPECT_FALSE(accessibleSelected(harness.find(QString("sampleSegment_") + id))) << id;
    }
    // A later match brings the lens in at once.
    harness.root()->setProperty("selection", "padded");
    layout();
    EXPECT_TRUE(harness.shown("sampleChoiceLens"));
    EXPECT_EQ(harness.geometry("sampleChoiceLens"), harness.geometry("sampleSegment_padded"));
}

TEST_F(SampleChoiceViewTest, NoOptionsLeaveOnlyTheBackgroundOfItsMargins) {
    QQuickItem* choice = load({}, QVariant());
    ASSERT_TRUE(choice);
    // Without segments the 3-point margins on both sides are what remains: 3 + 3 = 6.
    EXPECT_DOUBLE_EQ(choice->implicitWidth(), 6);
    EXPECT_DOUBLE_EQ(choice->implicitHeight(), 6);
    EXPECT_EQ(harness.geometry("sampleChoiceBackground"), QRectF(0, 0, 6, 6));
    EXPECT_FALSE(harness.shown("sampleChoiceLens"));
}

TEST_F(SampleChoiceViewTest, AClickChoosesItsOptionAndTheChoiceOnlyMovesWhenTheCallerWritesIt) {
    ASSERT_TRUE(load(variants(timeStyleOptions()), "colon"));
    // The signal is declared in QML and has no C++ member to point at, so the spy connects by its
    // text signature.
    QSignalSpy chosen(harness.root(), SIGNAL(chosen(QVariant)));
    click("sampleSegment_padded");
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "padded");
    EXPECT_EQ(harness.geometry("sampleChoiceLens"), harness.geometry("sampleSegment_colon")) << "nothing written yet";
    // The chosen segment again writes the same value again.
    click("sampleSegment_colon");
    // The count reaches 2 although the selection was "colon" all along: a click on the current
    // choice is reported like any other.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toString(), "colon");
}

}  // namespace
}  // namespace velmar::settings
