// Ctrl+Q in a window of the program, with a text field holding the keyboard as it does on the
// dictionary page: one quit per press, and no other key quits.
#include "app/shell/quit_shortcut.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

// Member order matters. The application must exist before the shortcut, whose constructor installs
// its filter on it, and destruction in reverse removes the filter while the application still
// lives. The counter likewise precedes the shortcut that increments it.
class QuitShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile(temp.path() / "Field.qml", R"(
import QtQuick
Rectangle {
    color: "white"
    TextInput { objectName: "field"; anchors.fill: parent; focus: true }
}
)");
        ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "Field.qml").string())), {},
                                 QSize(200, 40)));
        // The window needs the keyboard for its text field to hold the focus, and settling lets
        // that happen before the first key is sent.
        harness.window()->requestActivate();
        harness.settle();
    }

    testing::OffscreenGuiApplication app;
    testsupport::TempDir temp;
    testing::QmlViewHarness harness;
    int quits = 0;
    QuitShortcut shortcut{[this] { ++quits; }};
};

TEST_F(QuitShortcutTest, CtrlQQuitsFromAWindowAndNoOtherKeyDoes) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int quits;
    };
    const Case cases[] = {
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, false, 1},
        {"held, repeating: once", Qt::Key_Q, Qt::ControlModifier, true, 1},
        {"q alone", Qt::Key_Q, Qt::NoModifier, false, 0},
        {"Ctrl+Shift+Q", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, false, 0},
        {"Alt+Q", Qt::Key_Q, Qt::AltModifier, false, 0},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One shortcut serves all cases, so the count starts again for each.
        quits = 0;
        QTest::sendKeyEvent(QTest::KeyAction::Press, harness.window(), c.key, QKeySequence(c.key).toString().toLower(),
                            c.modifiers, -1);
        if (c.autoRepeat) {
            // The repeat is built by hand to set its auto-repeat flag and goes straight to the
            // window, the object whose key presses the filter counts. The first press has already
            // made the count 1; the repeat must be swallowed without making it 2.
            QKeyEvent repeat(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral("q"), true);
            QCoreApplication::sendEvent(harness.window(), &repeat);
        }
        // A release is no KeyPress, so the filter passes it on and the count stays.
        QTest::sendKeyEvent(QTest::KeyAction::Release, harness.window(), c.key, QString(), c.modifiers, -1);
        harness.settle();
        EXPECT_EQ(quits, c.quits);
    }
}

}  // namespace
}  // namespace velmar
