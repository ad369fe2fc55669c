/*
 * Checks, in an offscreen application, how the row places children of given implicit sizes, wraps
 * them and derives its own implicit size. Two tests lay the row out by hand with ensurePolished();
 * the last puts it in a shown window and waits for the layout to follow each change.
 */
#include "app/overlay/qt/flow_layout_row_item.h"

#include <functional>

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar::overlay {
namespace {

// An item whose implicit size a test sets, as a chip's contents would.
class SizedItem : public QQuickItem {
public:
    SizedItem(QQuickItem* parent, QSizeF size) : QQuickItem(parent) { setImplicitSize(size.width(), size.height()); }
};

class FlowLayoutRowItemTest : public ::testing::Test {
protected:
    // The row becomes the item's QObject parent as well, so it deletes whatever a test leaves in
    // it.
    SizedItem* add(QSizeF size) { return new SizedItem(&row, size); }

    testing::OffscreenGuiApplication app;
    FlowLayoutRowItem row;
};

TEST_F(FlowLayoutRowItemTest, WithoutAWidthItTakesTheUnspecifiedOneAndPlacesAtIdealSizes) {
    row.setSpacing(6);
    SizedItem* first = add({240, 20});
    SizedItem* second = add({100, 26});
    SizedItem* third = add({200, 20});
    row.ensurePolished();
    // 240 + 6 + 100 is 346, and 6 + 200 more would pass 400, so the third item wraps. The first
    // line is 26 high, the second starts at 26 + 6 = 32 and ends at 52.
    EXPECT_EQ(QSizeF(row.implicitWidth(), row.implicitHeight()), QSizeF(400, 52));
    EXPECT_EQ(row.width(), 400);
    EXPECT_EQ(first->position(), QPointF(0, 0));
    EXPECT_EQ(second->position(), QPointF(246, 0));
    EXPECT_EQ(third->position(), QPointF(0, 32));
    for (SizedItem* item : {first, second, third})
        EXPECT_EQ(item->size(), QSizeF(item->implicitWidth(), item->implicitHeight()));
}

TEST_F(FlowLayoutRowItemTest, ItsOwnWidthWrapsAndHiddenChildrenTakeNoPlace) {
    row.setSpacing(6);
    row.setWidth(300);
    SizedItem* first = add({140, 24});
    SizedItem* hidden = add({50, 24});
    SizedItem* second = add({140, 24});
    SizedItem* third = add({140, 24});
    hidden->setVisible(false);
    row.ensurePolished();
    // Two items take 140 + 6 + 140 = 286 of the 300. Counted in, the hidden one would make that
    // 342 and push the second onto the next line.
    EXPECT_EQ(row.implicitWidth(), 300);
    EXPECT_EQ(row.implicitHeight(), 54);
    EXPECT_EQ(first->position(), QPointF(0, 0));
    EXPECT_EQ(second->position(), QPointF(146, 0));
    EXPECT_EQ(third->position(), QPointF(0, 30));
}

// In a window the row lays itself out again, without being asked, whenever its children change.
TEST_F(FlowLayoutRowItemTest, ChangesOfTheChildrenLayItOutAgain) {
    QQuickWindow window;
    window.resize(320, 200);
    row.setParentItem(window.contentItem());
    row.setWidth(300);
    row.setSpacing(6);
    SizedItem* first = add({140, 24});
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.implicitHeight() == 24; }, 2000));

    SizedItem* second = nullptr;
    struct Change {
        const char* name;
        std::function<void()> make;
        double implicitHeight;
    };
    // The changes build on one another, so their order matters. Added: 140 + 6 + 200 passes 300,
    // which gives 24 + 6 + 30 = 60. Widened to 400, one line of height 40 holds both. Spaced by
    // 70, 410 passes 400, which gives 40 + 70 + 30 = 140.
    const Change changes[] = {
        {"added", [&] { second = add({200, 30}); }, 60},
        {"grown", [&] { first->setImplicitHeight(40); }, 76},
        {"hidden", [&] { second->setVisible(false); }, 40},
        {"shown", [&] { second->setVisible(true); }, 76},
        {"widened", [&] { row.setWidth(400); }, 40},
        {"spaced", [&] { row.setSpacing(70); }, 140},
        {"removed", [&] { delete first; }, 30},
    };
    for (const auto& change : changes) {
        change.make();
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.implicitHeight() == change.implicitHeight; }, 2000))
            << change.name << ": " << row.implicitHeight();
    }
    EXPECT_EQ(second->position(), QPointF(0, 0));
    // The row outlives the window, which is local to this test, so it leaves the scene first.
    row.setParentItem(nullptr);
}

}  // namespace
}  // namespace velmar::overlay
