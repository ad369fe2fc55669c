/*
 * Checks that createPanelView answers null for a QML file with an error and for a file that does
 * not exist, instead of crashing or leaving something in the window.
 */
#include "app/overlay/qt/qt_panel_window.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

TEST(QtPanelWindowTest, AViewThatDoesNotLoadGivesNoItem) {
    testing::OffscreenGuiApplication app;
    QTemporaryDir dir;
    const QString path = dir.filePath("Broken.qml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A fraction for a whole-number property: the component is in error.
    file.write("import QtQuick\nItem { width: 10; Text { font.pixelSize: 11.5 } }\n");
    // Closing flushes the text to disk; the engine opens the file by its path and must find all of
    // it.
    file.close();
    QQmlEngine engine;
    QQuickWindow window;
    EXPECT_EQ(overlay::createPanelView(engine, QUrl::fromLocalFile(path), {{"model", QVariant()}}, window), nullptr);
    EXPECT_EQ(overlay::createPanelView(engine, QUrl::fromLocalFile(dir.filePath("Missing.qml")), {}, window), nullptr);
    EXPECT_TRUE(window.contentItem()->childItems().isEmpty());
}

}  // namespace
}  // namespace velmar
