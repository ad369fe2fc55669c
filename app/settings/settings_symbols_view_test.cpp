/*
 * Renders the symbols of the settings panes on one offscreen sheet and counts dark pixels in each
 * symbol's frame, so a name that draws nothing fails by name. The sheet is a QML file written to a
 * temporary directory, and each delegate takes the symbol's name as its objectName, which is how
 * the test finds its frame again.
 */
#include <QImage>
#include <QQuickItem>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/support/testing/qml_view_harness.h"
#include "tests/support/temp_dir.h"

namespace velmar::settings {
namespace {

// The symbols the dictation and writing panes name; each must draw something.
const QStringList paneSymbols{"hand.tap",       "power",     "speaker.wave.2",
                              "speaker.slash",  "keyboard",  "video",
                              "exclamationmark.triangle",    "rectangle.bottomthird.inset.filled",
                              "text.badge.checkmark",        "checkmark.circle.fill",
                              "paragraphsign",  "textformat.123", "clock",
                              "calendar",       "3.circle",  "percent"};

TEST(SettingsSymbolsViewTest, EveryPaneSymbolDrawsInItsTint) {
    velmar::testing::OffscreenGuiApplication app;
    // The sheet imports only Velmar.Design; the settings registration brings the design types with
    // it and must come before the load.
    registerSettingsQmlTypes();
    testsupport::TempDir temp;
    // A sheet of the symbols, 48 points each, black on white.
    testsupport::writeFile(temp.path() / "Sheet.qml", R"(
import QtQuick
import Velmar.Design as Design
Rectangle {
    property var names: []
    color: "white"
    Flow {
        x: 8; y: 8; width: parent.width - 16; spacing: 16
        Repeater {
            model: names
            delegate: Design.DesignSymbol { required property string modelData; objectName: modelData; name: modelData; pointSize: 48; color: "black" }
        }
    }
})");
    velmar::testing::QmlViewHarness harness;
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "Sheet.qml").string())),
                             {{"names", paneSymbols}}, {528, 208}));
    const QImage sheet = harness.grab("settings-pane-symbols");
    for (const QString& name : paneSymbols) {
        const QRect frame = harness.geometry(name).toRect();
        int inked = 0;
        // Counts pixels darker than mid-grey, so the white ground and faint antialiased edges do
        // not pass for ink.
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x)
                inked += qGray(sheet.pixel(x, y)) < 128 ? 1 : 0;
        // 48 * 48 / 30 is 76 in whole numbers, so at least 77 dark pixels are needed, about a
        // thirtieth of a 48-point square. Thin line symbols pass, a stray dot does not.
        EXPECT_GT(inked, 48 * 48 / 30) << name.toStdString() << " draws (almost) nothing";
    }
}

}  // namespace
}  // namespace velmar::settings
