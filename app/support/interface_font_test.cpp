#include "app/support/interface_font.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

// The font is made from the distribution's Inter (scripts/install-deps); without it every view
// measures with another font, so its absence fails here rather than as cut labels elsewhere.
TEST(InterfaceFontTest, TheApplicationAndItsViewsDrawInTheInterfaceFont) {
    testing::OffscreenGuiApplication app;
    ASSERT_TRUE(applyInterfaceFont()) << "the interface font could not be loaded";
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), kInterfaceFontFamily);

    // Figures keep their places as they change: in every weight the views use, each digit is as
    // wide as the others.
    for (const QFont::Weight weight : {QFont::Light, QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        QFont font = QGuiApplication::font();
        font.setWeight(weight);
        font.setPixelSize(13);
        const QFontMetricsF metrics(font);
        for (QChar digit : QStringLiteral("123456789"))
            EXPECT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0')))
                << "weight " << weight << ", digit " << digit.toLatin1();
    }

    // A label that names no family, as the views' labels do.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { text: \"Nepovedlo se\" }", QUrl());
    std::unique_ptr<QObject> label(component.create());
    ASSERT_NE(label, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(QFontInfo(label->property("font").value<QFont>()).family(), kInterfaceFontFamily);
}

}  // namespace
}  // namespace velmar
